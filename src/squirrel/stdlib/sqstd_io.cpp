/*
 * Registers the script class file, whose instances wrap a FILE* in a FileDevice, plus the
 * loadfile, dofile and writeclosuretofile globals and the stdout, stdin and stderr instances.
 * Loading a file opens it in binary mode, checks its first two bytes for the compiled-closure
 * mark, rewinds, and either reads a compiled closure or compiles the text through SourceReader.
 * The C entry points create file instances by calling the class kept in the registry with a user
 * pointer, and read the FILE* back out of an instance.
 */
#include "file_device.h"
#include "source_reader.h"
#include "sqstd_libraries.h"
#include "sqstd_registration.h"

#include <array>
#include <memory>
#include <string>

namespace sqstd {

namespace {

inline const SQUserPointer kFileTypeTag = reinterpret_cast<SQUserPointer>(0x80000001u);
constexpr const SQChar* kFileRegistryName = "std_file";
constexpr uint8_t kBytecodeMark = 0xFA;

// file(name, mode) opens a file; file(userpointer, owns) wraps a FILE*,
// closing it at destruction unless owns is null.
SQInteger fileConstructor(HSQUIRRELVM v) {
  // Checked before anything is opened or wrapped: a failed attach would close
  // a handle the host owns.
  SQUserPointer current = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &current, kFileTypeTag))) return SQ_ERROR;
  std::FILE* file = nullptr;
  bool owns = true;
  // Two strings mean a name and a mode passed to fopen.
  if (sq_gettype(v, 2) == OT_STRING && sq_gettype(v, 3) == OT_STRING) {
    std::string name(stringArgument(v, 2));
    std::string mode(stringArgument(v, 3));
    file = std::fopen(name.c_str(), mode.c_str());
    if (!file) return sq_throwerror(v, "cannot open file");
  } else if (sq_gettype(v, 2) == OT_USERPOINTER) {
    SQUserPointer p = nullptr;
    sq_getuserpointer(v, 2, &p);
    file = static_cast<std::FILE*>(p);
    // The class is registered with three parameters, so argument 3 is always present; any value
    // other than null asks the device to close the handle.
    owns = sq_gettype(v, 3) != OT_NULL;
  } else {
    return sq_throwerror(v, "wrong parameter");
  }
  // The device takes the handle here and is moved into the instance inside nativeGuard.
  auto device = std::make_unique<FileDevice>(file, owns);
  return nativeGuard(v, [&] { return attachStreamDevice(v, kFileTypeTag, std::move(device)); });
}

// A clone must not close the original's handle; it is left without one.
SQInteger fileCloned(HSQUIRRELVM v) {
  sq_setinstanceup(v, 1, nullptr);
  return 0;
}

SQInteger fileTypeOf(HSQUIRRELVM v) {
  sq_pushstring(v, "file", -1);
  return 1;
}

bool boolArgument(HSQUIRRELVM v, SQInteger idx) {
  SQBool b = SQFalse;
  // A missing argument, or one that is not a bool, counts as false.
  if (sq_gettop(v) >= idx) sq_getbool(v, idx, &b);
  return b != SQFalse;
}

SQInteger ioLoadFile(HSQUIRRELVM v) {
  std::string path(stringArgument(v, 2));
  // On success the compiled closure is left on top and returned.
  if (SQ_FAILED(sqstd_loadfile(v, path.c_str(), boolArgument(v, 3) ? SQTrue : SQFalse))) return SQ_ERROR;
  return 1;
}

// Runs the file with the caller's this.
SQInteger ioDoFile(HSQUIRRELVM v) {
  std::string path(stringArgument(v, 2));
  if (SQ_FAILED(sqstd_loadfile(v, path.c_str(), boolArgument(v, 3) ? SQTrue : SQFalse))) return SQ_ERROR;
  sq_push(v, 1);
  // Calls the closure with one argument, the caller's this, and returns its result.
  if (SQ_FAILED(sq_call(v, 1, SQTrue, SQTrue))) return SQ_ERROR;
  return 1;
}

constexpr SQRegFunction kFileMethods[] = {
    {"constructor", fileConstructor, 3, "x"},
    {"_typeof", fileTypeOf, 1, "x"},
    {"_cloned", fileCloned, 2, "xx"},
};

// Leaves the closure as the result.
SQInteger ioWriteClosureToFile(HSQUIRRELVM v) {
  std::string path(stringArgument(v, 2));
  if (SQ_FAILED(sqstd_writeclosuretofile(v, path.c_str()))) return SQ_ERROR;
  return 1;
}

// A negative count such as -2 allows the optional boolean third argument.
constexpr SQRegFunction kIoGlobals[] = {
    {"loadfile", ioLoadFile, -2, ".sb"},
    {"dofile", ioDoFile, -2, ".sb"},
    {"writeclosuretofile", ioWriteClosureToFile, 3, ".sc"},
};

struct StandardStream {
  const SQChar* name;
  std::FILE* file;
};

void registerStandardStreams(HSQUIRRELVM v) {
  const std::array<StandardStream, 3> streams = {{{"stdout", stdout}, {"stdin", stdin}, {"stderr", stderr}}};
  for (const StandardStream& s : streams) {
    // Created with own false, so the constructor receives null and the device does not close the
    // process's standard streams.
    if (SQ_SUCCEEDED(sqstd_createfile(v, s.file, SQFalse))) setSlot(v, s.name);
  }
}

SQInteger readFromFile(SQUserPointer up, SQUserPointer buffer, SQInteger size) {
  // Returns the number of bytes moved, which may be fewer than size; a size of 0 or less moves
  // nothing.
  return size > 0 ? static_cast<SQInteger>(std::fread(buffer, 1, static_cast<size_t>(size), static_cast<std::FILE*>(up))) : 0;
}

SQInteger writeToFile(SQUserPointer up, SQUserPointer buffer, SQInteger size) {
  return size > 0 ? static_cast<SQInteger>(std::fwrite(buffer, 1, static_cast<size_t>(size), static_cast<std::FILE*>(up))) : 0;
}

// A compiled closure starts with its two mark bytes; anything else is text.
SQRESULT loadFromFile(HSQUIRRELVM v, std::FILE* file, const SQChar* filename, SQBool printerror) {
  std::array<int, 2> mark = {std::fgetc(file), std::fgetc(file)};
  // Both readers below start from byte 0; a file shorter than two bytes gives EOF, which never
  // equals the mark.
  std::rewind(file);
  if (mark[0] == kBytecodeMark && mark[1] == kBytecodeMark) return sq_readclosure(v, readFromFile, file);
  SourceReader reader(file);
  if (const char* error = reader.detectEncoding()) return sq_throwerror(v, error);
  return sq_compile(v, SourceReader::read, &reader, filename, printerror);
}

}  // namespace

}  // namespace sqstd

SQRESULT sqstd_register_iolib(HSQUIRRELVM v) {
  SQInteger top = sq_gettop(v);
  SQRESULT r = sqstd::declareStreamClass(v, sqstd::kFileRegistryName, sqstd::kFileTypeTag, "file",
                                         sqstd::kFileMethods, sqstd::kIoGlobals);
  if (SQ_FAILED(r)) return r;
  sqstd::registerStandardStreams(v);
  // Drops whatever registration left on the stack; on the failure path above the stack is not
  // restored.
  sq_settop(v, top);
  return SQ_OK;
}

SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own) {
  SQInteger top = sq_gettop(v);
  if (!sqstd::pushRegistryValue(v, sqstd::kFileRegistryName)) return sq_throwerror(v, "the io library is not registered");
  sq_pushroottable(v);
  sq_pushuserpointer(v, file);
  if (own) {
    sq_pushbool(v, SQTrue);
  } else {
    sq_pushnull(v);
  }
  // Calls the class with the root table as this, the FILE* and the ownership flag, keeping the new
  // instance.
  if (SQ_FAILED(sq_call(v, 3, SQTrue, SQFalse))) {
    sq_settop(v, top);
    return SQ_ERROR;
  }
  // Removes the class so only the instance is left above the caller's stack.
  sq_remove(v, -2);
  return SQ_OK;
}

SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE* file) {
  SQUserPointer p = nullptr;
  // A cloned instance has a null user pointer and is rejected here.
  if (SQ_FAILED(sq_getinstanceup(v, idx, &p, sqstd::kFileTypeTag)) || !p) return sq_throwerror(v, "not a file");
  *file = static_cast<sqstd::FileDevice*>(static_cast<sqstd::StreamDevice*>(p))->file();
  return SQ_OK;
}

SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror) {
  // Opened in binary mode so the mark bytes are seen unchanged; fclose runs on every return path,
  // after the reader has finished.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(filename, "rb"), std::fclose);
  if (!file) return sq_throwerror(v, "cannot open the file");
  return sqstd::loadFromFile(v, file.get(), filename, printerror);
}

SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror) {
  if (SQ_FAILED(sqstd_loadfile(v, filename, printerror))) return SQ_ERROR;
  // Pushes the value just below the loaded closure as its this.
  sq_push(v, -2);
  if (SQ_FAILED(sq_call(v, 1, retval, SQTrue))) {
    sq_poptop(v);
    return SQ_ERROR;
  }
  // With retval the stack is closure, result, so -2 removes the closure; without it the closure is
  // on top.
  sq_remove(v, retval ? -2 : -1);
  return SQ_OK;
}

SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename) {
  // wb+ creates or truncates the file before the closure is written.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(filename, "wb+"), std::fclose);
  if (!file) return sq_throwerror(v, "cannot open the file");
  return sq_writeclosure(v, sqstd::writeToFile, file.get());
}
