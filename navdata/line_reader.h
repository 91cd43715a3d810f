// Reads a text file line by line, gzip-compressed or plain (zlib tells them apart by content).
#pragma once

#include <string>

#include <zlib.h>

class LineReader {
public:
    // Opens path; throws std::runtime_error naming the file when it cannot be opened.
    explicit LineReader(const std::string& path);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its end-of-line characters; false at the end of the file. Throws
    // std::runtime_error naming the file on a read error (a broken gzip stream, for example).
    bool Next(std::string& line);
    // 1-based number of the line last returned.
    long LineNumber() const { return lineNumber_; }
    // "path:line: what", for error messages.
    std::string Where(const std::string& what) const;

private:
    std::string path_;
    gzFile file_;
    long lineNumber_ = 0;
};
