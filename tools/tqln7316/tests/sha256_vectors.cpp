// The system's SHA-256 as the tool calls it, against the standard test
// vectors (FIPS 180-2: "abc", the two-block message, a million 'a'; and the
// empty message). A plain program, so that the Windows build runs the same
// check under wine as the Linux build does under ctest.
#include <cstdio>
#include <string>

#include "host/Sha256.h"

int main() {
  struct Vector {
    const char* name;
    std::string message;
    const char* digest;
  };
  const Vector vectors[] = {
      {"the empty message", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"\"abc\"", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"the 448-bit message", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million 'a'", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  int passed = 0, failed = 0;
  for (const Vector& v : vectors) {
    std::string got;
    try {
      got = tqln::host::Sha256Hex(v.message);
    } catch (const std::exception& e) {
      got = e.what();
    }
    if (got == v.digest) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAIL: SHA-256 of %s is %s, not %s\n", v.name, got.c_str(), v.digest);
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
