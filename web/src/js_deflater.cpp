#include "web/src/js_deflater.h"

#include <emscripten.h>

#include <cstddef>

// clang-format off
EM_JS(int, vaq_js_deflater_open, (), {
  return Module.vaqDeflaterOpen();
});
EM_JS(void, vaq_js_deflater_close, (int stream), {
  Module.vaqDeflaterClose(stream);
});
// Compresses the input; gives the size of the compressed bytes now waiting.
EM_JS(double, vaq_js_deflate, (int stream, const char* input, std::size_t size, int finish), {
  return Module.vaqDeflate(stream, HEAPU8.subarray(input, input + size), finish !== 0);
});
// Copies the waiting bytes to out (which has room for them) and drops them.
EM_JS(void, vaq_js_deflate_take, (int stream, char* out), {
  Module.vaqDeflateTake(stream, HEAPU8, out);
});
// clang-format on

namespace vaq {

JsDeflater::JsDeflater() : stream_(vaq_js_deflater_open()) {}

JsDeflater::~JsDeflater() { vaq_js_deflater_close(stream_); }

void JsDeflater::Compress(std::string_view input, bool finish, std::string& out) {
  const auto waiting =
      static_cast<std::size_t>(vaq_js_deflate(stream_, input.data(), input.size(), finish ? 1 : 0));
  if (waiting == 0) return;
  const std::size_t at = out.size();
  out.resize(at + waiting);
  vaq_js_deflate_take(stream_, out.data() + at);
}

}  // namespace vaq
