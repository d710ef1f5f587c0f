// Random bytes from the operating system's cryptographically secure source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dravona {

// Fills buf with len bytes from the OS CSPRNG; aborts the process if the kernel refuses
// (there is no safe fallback for ids and secrets).
void secureRandomBytes(uint8_t* buf, size_t len);
// `bytes` random bytes as lower-case hexadecimal (a secret, a token).
std::string randomHex(size_t bytes);

}  // namespace dravona
