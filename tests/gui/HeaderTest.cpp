/*
 * Checks that the GUI headers compile, that a form's OnPaint can be overridden, and that a
 * rectangle excludes its right edge.
 */
#include <gtest/gtest.h>

#include "Forms.h"
#include "Headless.h"

using namespace System;
using namespace System::Vorn::Forms;

class ProbeForm : public Form {
public:
    void OnPaint() override { Form::OnPaint(); }
};

TEST(GuiHeaders, TypesCompile) {
    static_assert(sizeof(Drawing::Color) == 4);
    Drawing::Rectangle r(1, 2, 3, 4);
    EXPECT_TRUE(r.Contains(1, 2));
    EXPECT_FALSE(r.Contains(4, 2));
}
