// The module's deflate: the workbook writer's ZIP entries compressed by
// fflate's streaming Deflate in the worker (JavaScript, synchronous, so the
// engine can call it in the middle of a row; the browser's
// CompressionStream is asynchronous and could not be waited for here).
#pragma once

#include <string>
#include <string_view>

#include "translator/engine/deflater.h"

namespace vaq {

class JsDeflater final : public Deflater {
 public:
  JsDeflater();
  ~JsDeflater() override;
  JsDeflater(const JsDeflater&) = delete;
  JsDeflater& operator=(const JsDeflater&) = delete;

  void Compress(std::string_view input, bool finish, std::string& out) override;

 private:
  int stream_;  // the worker's handle of this deflater's streams
};

}  // namespace vaq
