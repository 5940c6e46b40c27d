// Feeds arbitrary terminal bytes to the key decoder in pieces at varying
// times and checks that every key has the PC form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/keys/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vaq::KeyDecoder decoder(size % 2 == 0 ? vaq::KeyDecoder::Input::kUtf8
                                        : vaq::KeyDecoder::Input::kLatin1);
  vaq::MonoTime now{};
  std::size_t i = 0;
  while (i < size) {
    // A control byte gives the length of the next piece and the time before it.
    std::uint8_t control = data[i++];
    std::size_t length = control & 0x0f;
    now += std::chrono::milliseconds((control >> 4) * 7);
    if (length > size - i) length = size - i;
    decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + i), length), now);
    i += length;
    if (control & 0x80) decoder.Advance(now);
    while (auto key = decoder.Next()) {
      bool pc_form = key->size() == 1 || (key->size() == 2 && (*key)[0] == '\0');
      if (!pc_form) std::abort();
    }
  }
  decoder.Advance(now + std::chrono::seconds(1));
  if (decoder.Deadline()) std::abort();  // nothing may stay unsettled
  while (auto key = decoder.Next()) {
    if (key->empty() || key->size() > 2) std::abort();
  }
  return 0;
}
