// The device of file instances: a C FILE*, closed with the instance when it
// is owned.
#pragma once

#include "sqstd_stream.h"

#include <cstdio>

namespace sqstd {

// StreamDevice over a C FILE*. The file is closed on destruction only when owns_ is set.
class FileDevice final : public StreamDevice {
 public:
  FileDevice(std::FILE* file, bool owns) : file_(file), owns_(owns) {}
  ~FileDevice() override {
    if (owns_ && file_) std::fclose(file_);
  }
  // Copying is deleted so two devices cannot both close the same FILE*.
  FileDevice(const FileDevice&) = delete;
  FileDevice& operator=(const FileDevice&) = delete;

  std::FILE* file() const { return file_; }

  bool isValid() const override { return file_ != nullptr; }
  SQInteger read(void* buffer, SQInteger size) override {
    // A size of zero or less returns 0 without calling fread.
    return size > 0 ? static_cast<SQInteger>(std::fread(buffer, 1, static_cast<size_t>(size), file_)) : 0;
  }
  SQInteger write(const void* buffer, SQInteger size) override {
    return size > 0 ? static_cast<SQInteger>(std::fwrite(buffer, 1, static_cast<size_t>(size), file_)) : 0;
  }
  SQInteger seek(SQInteger offset, SeekOrigin origin) override {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    // Returns fseek's result: 0 on success, nonzero on failure.
    return std::fseek(file_, offset, whence);
  }
  SQInteger tell() override { return static_cast<SQInteger>(std::ftell(file_)); }
  // Measures the size by seeking to the end and back, so every call moves the file position twice.
  SQInteger len() override {
    long current = std::ftell(file_);
    std::fseek(file_, 0, SEEK_END);
    long end = std::ftell(file_);
    std::fseek(file_, current, SEEK_SET);
    return static_cast<SQInteger>(end);
  }
  // Each call does the two seeks of len().
  bool eos() override { return tell() == len(); }
  bool flush() override { return std::fflush(file_) == 0; }

 private:
  std::FILE* file_;
  bool owns_;
};

}  // namespace sqstd
