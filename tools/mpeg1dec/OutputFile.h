// The output of one run, written beside its final name and put in place only
// when the run succeeds, so that a failure leaves an existing file as it was.
// A name that is not a regular file (a device, a pipe) is written directly.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the unfinished file unless Commit succeeded.
    ~OutputFile();

    // False, with the cause in `reason`, when nothing can be written there.
    bool Open(const std::string& path, std::string* reason);
    FILE* Stream() const { return stream; }
    // Closes the output and puts it in place; false when the data did not
    // all reach the disk.
    bool Commit();

private:
    std::string path;
    std::string temporary;  // empty when writing to `path` itself
    FILE* stream = nullptr;
};
