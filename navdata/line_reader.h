// Reads a text file line by line, gzip-compressed or plain (zlib tells them apart by content).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <zlib.h>

class LineReader {
public:
    // Longest line kept, in bytes: far past any row of the files read here. The rest of a longer line is
    // read and dropped, so that a file without line ends (a binary file, say) cannot fill memory.
    static constexpr size_t MaxLineBytes = 65536;

    // Opens path; throws std::runtime_error naming the file when it cannot be opened.
    explicit LineReader(const std::string& path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its end-of-line characters (zero bytes in it are kept); false at the end of the
    // file. Throws std::runtime_error naming the file on a read error (a broken gzip stream, for example).
    bool Next(std::string& line);
    // True when the line last returned was longer than MaxLineBytes and holds only its first
    // MaxLineBytes bytes: callers treat it as malformed.
    bool Overlong() const { return overlong_; }
    // 1-based number of the line last returned.
    long LineNumber() const { return lineNumber_; }
    // "path:line: what", for error messages.
    std::string Where(const std::string& what) const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    gzFile file_;
    static constexpr size_t BufferBytes = 1 << 14;
    std::unique_ptr<char[]> buffer_; // BufferBytes read ahead: bytes next_ up to end_ are not yet returned
    size_t next_ = 0, end_ = 0;
    long lineNumber_ = 0;
    bool overlong_ = false;
};
