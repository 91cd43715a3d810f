#include "line_reader.h"

#include <stdexcept>

LineReader::LineReader(const std::string& path) : path_(path), file_(gzopen(path.c_str(), "rb")) {
    if (file_ == nullptr) throw std::runtime_error(path + ": cannot open");
    gzbuffer(file_, 1 << 17);
}

LineReader::~LineReader() {
    gzclose(file_);
}

bool LineReader::Next(std::string& line) {
    line.clear();
    char buffer[4096];
    bool any = false;
    while (gzgets(file_, buffer, sizeof buffer) != nullptr) {
        any = true;
        line += buffer;
        if (!line.empty() && line.back() == '\n') break;
    }
    int error = Z_OK;
    const char* message = gzerror(file_, &error);
    if (error != Z_OK && error != Z_STREAM_END)
        throw std::runtime_error(path_ + ":" + std::to_string(lineNumber_ + 1) + ": read error: " + message);
    if (!any) return false;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    ++lineNumber_;
    return true;
}

std::string LineReader::Where(const std::string& what) const {
    return path_ + ":" + std::to_string(lineNumber_) + ": " + what;
}
