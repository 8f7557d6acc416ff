// The stream base class shared by blob (and file): a device interface behind
// the instance pointer, and the declaration of a class derived from stream.
#pragma once

#include "blob_buffer.h"
#include "squirrel.h"

#include <memory>
#include <span>

namespace sqstd {

inline const SQUserPointer kStreamTypeTag = reinterpret_cast<SQUserPointer>(0x80000000u);

// Every stream instance keeps its device as a StreamDevice* in its instance
// pointer, so that stream methods serve each derived class.
class StreamDevice {
 public:
  virtual ~StreamDevice() = default;
  virtual bool isValid() const = 0;
  virtual SQInteger read(void* buffer, SQInteger size) = 0;
  virtual SQInteger write(const void* buffer, SQInteger size) = 0;
  // 0 on success, non-zero on failure.
  virtual SQInteger seek(SQInteger offset, SeekOrigin origin) = 0;
  virtual SQInteger tell() = 0;
  virtual SQInteger len() = 0;
  virtual bool eos() = 0;
  virtual bool flush() = 0;
};

// Release hook of stream instances: deletes the device.
SQInteger releaseStreamDevice(SQUserPointer p, SQInteger size);

// Gives the instance at stack position 1 (a constructor's this), which must
// carry typetag, the device, releasing any device it had. Returns 0, or
// SQ_ERROR with the error set (the device is then destroyed).
SQInteger attachStreamDevice(HSQUIRRELVM v, SQUserPointer typetag, std::unique_ptr<StreamDevice> device);

// Declares a class derived from stream (creating stream itself once per VM
// and publishing it in the root table), stores it in the registry under
// registryName, and adds it and the globals to the table on top of the stack.
SQRESULT declareStreamClass(HSQUIRRELVM v, const SQChar* registryName, SQUserPointer typetag,
                            const SQChar* className, std::span<const SQRegFunction> methods,
                            std::span<const SQRegFunction> globals);

}  // namespace sqstd
