#pragma once
// Looking up the functions of a library opened with dlopen.
#include <dlfcn.h>

#include <string>
#include <string_view>

namespace support {

// Sets fn to the function name of lib; false with why set ("<library> could
// not be loaded: no symbol <name>") when lib has none.
template <class F>
bool ResolveSymbol(void* lib, const char* name, F& fn, std::string_view library, std::string& why) {
  void* sym = ::dlsym(lib, name);
  if (sym == nullptr) {
    why = std::string(library) + " could not be loaded: no symbol " + name;
    return false;
  }
  fn = reinterpret_cast<F>(sym);
  return true;
}

}  // namespace support
