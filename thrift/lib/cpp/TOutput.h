#pragma once

// Process-wide output of the library's diagnostic messages.
//
// One global instance, `GlobalOutput`, starts with a printer that writes
// "Thrift: <local time> <message>" to standard error. The output function is a
// plain pointer read without locking: replace it only before other threads
// print.

#include <string>

namespace apache::thrift {

class TOutput {
 public:
  using OutputFunction = void (*)(const char* message);

  TOutput();

  void setOutputFunction(OutputFunction function) { function_ = function; }
  OutputFunction outputFunction() const { return function_; }

  // Passes `message` to the output function.
  void operator()(const char* message) const { function_(message); }

  // Formats like snprintf and passes the text on. Texts that fit 255
  // characters are formatted on the stack; longer ones get a heap buffer of
  // exactly their size (the truncated text is passed if that allocation fails).
  void printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // Passes `message` immediately followed by the text of `errnoValue`.
  void perror(const char* message, int errnoValue) const;

  // The system's text for `errnoValue` ("Unknown error N" when it has none).
  static std::string strerror_s(int errnoValue);

  // The default output function.
  static void errorTimeWrapper(const char* message);

 private:
  OutputFunction function_;
};

extern TOutput GlobalOutput;

}  // namespace apache::thrift
