// Registers the module "Native" with the Node.js host.
#include <napi.h>

namespace {

Napi::Object initModule(Napi::Env /*env*/, Napi::Object exports) {
  return exports;
}

}  // namespace

NODE_API_MODULE(Native, initModule)
