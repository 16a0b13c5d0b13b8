// The module "Native" as the Node.js host sees it: fourteen functions on the
// exports object, their argument checks and error texts, and the environment
// clean-up hook that tears the global context down.
//
// Every function runs on the script thread of the environment that
// initialised the module; other environments (worker threads) see the module
// as not initialised and their clean-up leaves the context alone.
#include <napi.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "VeskarNative/FrameScaling.h"
#include "VeskarNative/LibraryLogging.h"
#include "VeskarNative/NativeContext.h"
#include "VeskarNative/ScriptArguments.h"

namespace {

using veskar::NativeContext;

// True exactly while the global context exists.
std::atomic<bool> initialized{false};
// The environment that created the global context.
std::atomic<napi_env> ownerEnv{nullptr};

// The throw unwinds to run, which passes it on to the script. Being noreturn, it lets callers
// carry on after a failed check without a return value.
[[noreturn]] void throwTypeError(Napi::Env env, const char* text) {
  throw Napi::TypeError::New(env, text);
}

// The bodies that use the context call this before their argument checks, so a call from a foreign
// environment gets this error even when its arguments are wrong too. The owner test also keeps
// other script threads off the context's session pointers, which have no lock.
NativeContext& requireContext(const Napi::CallbackInfo& info) {
  if (!initialized.load() || ownerEnv.load() != static_cast<napi_env>(info.Env())) {
    throwTypeError(info.Env(), "Native not initialized");
  }
  return *veskar::getNativeContext();
}

void requireArguments(const Napi::CallbackInfo& info, bool correct, const char* text) {
  if (!correct) {
    throwTypeError(info.Env(), text);
  }
}

// An index past the last argument reads as undefined, so the answer is false and not an error.
bool isFunction(const Napi::CallbackInfo& info, size_t index) { return info[index].IsFunction(); }

// The value must already have passed IsNumber, as the cast does not convert. Conversion wraps
// modulo 2^32 and drops fractions: -1 becomes 4294967295, 2.7 becomes 2, and NaN becomes 0.
uint32_t uint32Of(const Napi::Value& value) { return value.As<Napi::Number>().Uint32Value(); }

uint16_t low16(const Napi::Value& value) { return veskar::sizeFromScript(uint32Of(value)); }

// Runs one script function; exceptions other than the host's own become
// script errors instead of crossing into the host.
template <typename Body>
Napi::Value run(const Napi::CallbackInfo& info, Body body) {
  try {
    body();
  } catch (const Napi::Error&) {
    // Napi::Error is itself a std::exception, so this handler has to come first. Otherwise the
    // next one would turn a TypeError, or whatever a script callback threw, into a plain Error.
    throw;
  } catch (const std::exception& e) {
    throw Napi::Error::New(info.Env(), e.what());
  }
  // Bodies return nothing; their results reach the script through callbacks or the buffer it
  // passed in.
  return info.Env().Undefined();
}

Napi::Value initialize(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    // Claiming the owner slot first keeps two environments that initialise
    // at the same moment from both creating the context.
    napi_env expected = nullptr;
    // The swap succeeds only from null, so a second call from the owning environment is refused
    // like one from another.
    if (initialized.load() || !ownerEnv.compare_exchange_strong(expected, info.Env())) {
      throwTypeError(info.Env(), "Native already initialized");
    }
    // The try block starts after the claim: a call refused above must not reach the handler, which
    // would empty the slot of the real owner.
    try {
      requireArguments(info, info.Length() == 2 && info[0].IsString() && info[1].IsString(),
                       "Native initialization arguments are incorrect");
      veskar::createNativeContext(info[0].As<Napi::String>().Utf8Value(),
                                  info[1].As<Napi::String>().Utf8Value());
    } catch (...) {
      // Gives the claim back after wrong arguments or a failed construction, so that a later
      // initialize can succeed.
      ownerEnv.store(nullptr);
      throw;
    }
    // Set last, because requireContext dereferences the global pointer on the strength of this
    // flag.
    initialized.store(true);
  });
}

// Delivers each queued line to the script callback.
NativeContext::LineCallback lineCaller(const Napi::CallbackInfo& info) {
  // The captured env and function are handles of the current script call, so the returned callback
  // must not be kept beyond it. Draining uses it up before the call returns.
  Napi::Env env = info.Env();
  Napi::Function callback = info[0].As<Napi::Function>();
  return [env, callback](const std::string& line) {
    // A scope per line releases its handles at once; without it a long queue would pile them up
    // until the script call ends.
    Napi::HandleScope scope(env);
    // If the script callback throws, the error leaves the drain loop: this line is already off the
    // queue and is lost, while later lines stay for the next call.
    callback.Call(env.Global(), {Napi::String::New(env, line.data(), line.size())});
  };
}

Napi::Value processLogInfo(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    requireArguments(info, info.Length() == 1 && isFunction(info, 0),
                     "Native processLogInfo arguments are incorrect");
    // Runs until the queue is empty, so lines logged while the callback runs are delivered in this
    // call too. The queue's lock is not held during the callback, which may therefore call back
    // into the module.
    context.drainInfoLog(lineCaller(info));
  });
}

Napi::Value processLogError(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    requireArguments(info, info.Length() == 1 && isFunction(info, 0),
                     "Native processLogError arguments are incorrect");
    // Errors have a queue of their own, so their order relative to informational lines is not
    // kept.
    context.drainErrorLog(lineCaller(info));
  });
}

Napi::Value clearAdbDevice(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    requireArguments(info, info.Length() == 0, "Native clearAdbDevice() arguments are incorrect");
    // Stops the session but leaves the stored metrics and video configurations, which the next
    // device receives, and an existing snapshot.
    context.clearAdbDevice();
  });
}

Napi::Value setAdbDevice(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    requireArguments(info, info.Length() == 1 && info[0].IsString(),
                     "Native setAdbDevice arguments are incorrect");
    // Naming the current serial again changes nothing; another serial stops the old session before
    // the new one is made and given the stored configurations.
    context.setAdbDevice(info[0].As<Napi::String>().Utf8Value());
  });
}

Napi::Value clearMetricsTraceConfig(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    requireArguments(info, info.Length() == 0,
                     "Native clearMetricsTraceConfig() arguments are incorrect");
    // Also forgets the stored copy, so a device set later starts without a metrics configuration.
    context.clearMetricsTraceConfig();
  });
}

Napi::Value setMetricsTraceConfig(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    requireArguments(info, info.Length() == 1 && info[0].IsBuffer(),
                     "Native setMetricsTraceConfig arguments are incorrect");
    auto buffer = info[0].As<Napi::Buffer<char>>();
    // The bytes are copied, so the script may reuse its buffer afterwards. A buffer of length 0
    // may have a null data pointer, which is why that case does not read it; it still sets a
    // configuration, unlike clearMetricsTraceConfig.
    context.setMetricsTraceConfig(std::make_shared<const std::string>(
        buffer.Length() == 0 ? std::string() : std::string(buffer.Data(), buffer.Length())));
  });
}

Napi::Value processMetrics(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    requireArguments(info, info.Length() == 1 && isFunction(info, 0),
                     "Native processMetrics arguments are incorrect");
    Napi::Env env = info.Env();
    Napi::Function callback = info[0].As<Napi::Function>();
    context.processMetrics([env, callback](int64_t timeNs, const std::string& trackName,
                                           const std::string& processName, double value) {
      // Keeps the handles of one sample from adding up over a long walk through the traces.
      Napi::HandleScope scope(env);
      // An empty name means the track has no process, which the script sees as null.
      Napi::Value process = processName.empty()
                                ? env.Null()
                                : Napi::String::New(env, processName.data(), processName.size());
      callback.Call(env.Global(), {Napi::Number::New(env, veskar::secondsFromNanoseconds(timeNs)),
                                   Napi::String::New(env, trackName.data(), trackName.size()),
                                   process, Napi::Number::New(env, value)});
    });
  });
}

Napi::Value clearVideoConfig(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    requireArguments(info, info.Length() == 0, "Native clearVideoConfig arguments are incorrect");
    context.clearVideoConfig();
  });
}

Napi::Value setVideoConfig(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    requireArguments(info,
                     info.Length() == 4 && info[0].IsNumber() && info[1].IsNumber() &&
                         info[2].IsNumber() && info[3].IsNumber(),
                     "Native setVideoConfig arguments are incorrect");
    // The configuration is immutable once built, so the context can share it with the running
    // session and keep it for later devices.
    auto config = std::make_shared<const veskar::VideoConfig>(veskar::videoConfigFromScript(
        uint32Of(info[0]), uint32Of(info[1]), uint32Of(info[2]), uint32Of(info[3])));
    context.setVideoConfig(std::move(config));
  });
}

// Reads (buffer, width, height) and refuses a buffer too short for the
// frame, so that no fetch writes past its end.
template <typename Fetch>
void fetchInto(const Napi::CallbackInfo& info, const char* error, Fetch fetch) {
  requireArguments(
      info, info.Length() == 3 && info[0].IsBuffer() && info[1].IsNumber() && info[2].IsNumber(),
      error);
  auto buffer = info[0].As<Napi::Buffer<uint8_t>>();
  const uint16_t width = low16(info[1]);
  const uint16_t height = low16(info[2]);
  // Checks the same 16-bit sizes that the fetch receives, not the script's original numbers. For
  // 1280x720 the buffer needs 3,686,400 bytes; a longer one passes, and with a zero side even an
  // empty one does.
  requireArguments(info, buffer.Length() >= veskar::frameBufferSize(width, height), error);
  fetch(buffer.Data(), width, height);
}

Napi::Value fetchVideoFrame(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    fetchInto(info, "Native fetchVideoFrame arguments are incorrect",
              [&](uint8_t* data, uint16_t width, uint16_t height) {
                // The context zeroes the frame area first, so without a device session the script
                // gets transparent black, and the call does not report that case.
                context.fetchVideoFrame(data, width, height);
              });
  });
}

Napi::Value clearVideoSnapshot(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    requireArguments(info, info.Length() == 0, "Native clearVideoSnapshot arguments are incorrect");
    context.clearVideoSnapshot();
  });
}

Napi::Value setVideoSnapshot(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    const char* error = "Native setVideoSnapshot arguments are incorrect";
    requireArguments(info, info.Length() == 1 && info[0].IsNumber(), error);
    // A time that cannot be converted comes back empty and gets the same error as an argument that
    // is not a number.
    const std::optional<int64_t> timeNs =
        veskar::nanosecondsFromSeconds(info[0].As<Napi::Number>().DoubleValue());
    requireArguments(info, timeNs.has_value(), error);
    // The first call takes a snapshot from the current session; later calls seek within that one,
    // even after a device change, until clearVideoSnapshot. With neither snapshot nor session it
    // does nothing.
    context.setVideoSnapshot(*timeNs);
  });
}

Napi::Value fetchVideoSnapshotFrame(const Napi::CallbackInfo& info) {
  return run(info, [&] {
    NativeContext& context = requireContext(info);
    fetchInto(info, "Native fetchVideoSnapshotFrame arguments are incorrect",
              [&](uint8_t* data, uint16_t width, uint16_t height) {
                // Reads the snapshot and not the live session, so it does not depend on a device
                // still being set.
                context.fetchVideoSnapshotFrame(data, width, height);
              });
  });
}

// The hook's argument names the environment it was registered for; one
// allocation per registration keeps every registration distinct.
void onEnvCleanup(void* arg) {
  std::unique_ptr<napi_env> env(static_cast<napi_env*>(arg));
  // A copy, because a failed exchange overwrites it with the actual owner.
  napi_env expected = *env;
  if (ownerEnv.compare_exchange_strong(expected, nullptr) && initialized.exchange(false)) {
    veskar::destroyNativeContext();
  }
}

Napi::Object initModule(Napi::Env env, Napi::Object exports) {
  // Comes before any context can start its event loop thread. Each environment that loads the
  // module gets here, but the set-up happens once per process.
  veskar::initializeLibraryLogging();
  using Function = Napi::Value (*)(const Napi::CallbackInfo&);
  // The names are what scripts call; a new function needs a row here to be exported.
  static constexpr std::pair<const char*, Function> kFunctions[] = {
      {"initialize", initialize},
      {"processLogInfo", processLogInfo},
      {"processLogError", processLogError},
      {"clearAdbDevice", clearAdbDevice},
      {"setAdbDevice", setAdbDevice},
      {"clearMetricsTraceConfig", clearMetricsTraceConfig},
      {"setMetricsTraceConfig", setMetricsTraceConfig},
      {"processMetrics", processMetrics},
      {"clearVideoConfig", clearVideoConfig},
      {"setVideoConfig", setVideoConfig},
      {"fetchVideoFrame", fetchVideoFrame},
      {"clearVideoSnapshot", clearVideoSnapshot},
      {"setVideoSnapshot", setVideoSnapshot},
      {"fetchVideoSnapshotFrame", fetchVideoSnapshotFrame},
  };
  for (const auto& [name, function] : kFunctions) {
    exports.Set(name, Napi::Function::New(env, function));
  }
  // On the heap because it must outlive this function: the hook frees it once registered.
  auto* hookEnv = new napi_env(env);
  napi_status status = napi_add_env_cleanup_hook(env, onEnvCleanup, hookEnv);
  if (status != napi_ok) {
    // An unregistered hook will not run, so the allocation has to be freed here.
    delete hookEnv;
    NAPI_THROW_IF_FAILED(env, status, exports);
  }
  return exports;
}

}  // namespace

NODE_API_MODULE(Native, initModule)
