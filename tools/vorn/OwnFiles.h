// A user's own files laid over the system's disk for the programs of one
// command: a private folder under $TMPDIR (else /tmp) that the path
// resolution looks in first (VORN_OVERLAY). Nothing is run from it, so a
// noexec /tmp does no harm. It goes with the object; folders of commands
// that were killed are swept when the next one is made.
#pragma once

#include <string>
#include <vector>

class OwnFiles {
public:
    // `command` names the vorn command in messages ("vorn view").
    explicit OwnFiles(std::string command) : command(std::move(command)) {}
    OwnFiles(const OwnFiles&) = delete;
    OwnFiles& operator=(const OwnFiles&) = delete;
    ~OwnFiles() { remove(); }

    // Each returns false with the reason printed.
    bool create();
    // A copy of the host file, found by programs at `virtualPath`.
    bool bring(const std::string& virtualPath, const std::string& hostFile);
    bool write(const std::string& virtualPath, const std::string& content);
    // The install tree's folder at `virtualFolder` no longer shows through.
    bool hide(const std::string& virtualFolder);

    // The setting that lays this folder over the disk for a program.
    void setIn(std::vector<std::string>* environment) const;
    void remove();

private:
    std::string hostPathOf(const std::string& virtualPath, bool makeFolders);

    std::string command;
    std::string top;   // the run's folder: its lock and the tree
    std::string tree;  // what programs see
    int lock = -1;
};
