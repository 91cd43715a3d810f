#include "line_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

LineReader::LineReader(const std::string& path)
    : path_(path), file_(gzopen(path.c_str(), "rb")),
      buffer_(std::make_unique_for_overwrite<char[]>(BufferBytes)) {
    if (file_ == nullptr) throw std::runtime_error(path + ": cannot open");
    gzbuffer(file_, BufferBytes);
}

LineReader::~LineReader() {
    gzclose(file_);
}

bool LineReader::Next(std::string& line) {
    line.clear();
    overlong_ = false;
    bool any = false;
    for (;;) {
        if (next_ == end_) {
            const int read = gzread(file_, buffer_.get(), unsigned(BufferBytes));
            int error = Z_OK;
            const char* message = gzerror(file_, &error);
            if (read < 0 || (error != Z_OK && error != Z_STREAM_END))
                throw std::runtime_error(path_ + ":" + std::to_string(lineNumber_ + 1) +
                                         ": read error: " + message);
            if (read == 0) break;
            next_ = 0;
            end_ = size_t(read);
        }
        any = true;
        // Searched for bytes, not C strings: a zero byte in a line is kept, never taken for its end.
        const char* start = buffer_.get() + next_;
        const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - next_));
        const size_t length = newline != nullptr ? size_t(newline - start) : end_ - next_;
        const size_t room = MaxLineBytes - line.size();
        if (length > room) overlong_ = true;
        line.append(start, std::min(length, room));
        next_ += length + (newline != nullptr ? 1 : 0);
        if (newline != nullptr) break;
    }
    if (!any) return false;
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    ++lineNumber_;
    return true;
}

std::string LineReader::Where(const std::string& what) const {
    return path_ + ":" + std::to_string(lineNumber_) + ": " + what;
}
