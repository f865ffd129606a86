// The output of one run of a tool, written beside its final name and put in
// place only when the run succeeds, so that a failure leaves an existing
// file as it was. "-" is standard output; a name that is not a regular file
// (a device, a pipe) is written directly. While the unfinished file exists,
// SIGTERM, SIGINT and SIGHUP remove it before they end the process.
#pragma once

#include <cstdio>
#include <string>

#include "Result.h"

namespace HostIo {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the unfinished file unless Commit succeeded.
    ~OutputFile();

    // Fails when nothing can be written at `path`, or when `path` is the file
    // at `inputPath` ("-": standard input), which the run would destroy.
    Result<> Open(const std::string& path, const std::string& inputPath);
    FILE* Stream() const { return stream; }
    // Closes the output and puts it in place; fails when the data did not
    // all reach the disk.
    Result<> Commit();

private:
    std::string path;
    std::string temporary;  // empty when writing to `path` itself
    FILE* stream = nullptr;
};

// Standard input for "-", else the file opened for reading.
Result<FILE*> OpenInput(const std::string& path);

}  // namespace HostIo
