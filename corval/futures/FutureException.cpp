/*
 * Builds the text of BrokenPromise and holds the functions that throw the fixed-text errors.
 * Promise's checks call these helpers instead of constructing the exceptions inline; for example,
 * setTry reaches throwPromiseInvalid before it touches a null core.
 */
#include "corval/futures/FutureException.h"

#include "corval/Demangle.h"

namespace corval {

namespace {

// The name is quoted as given, without demangling: "i" yields "Broken promise for type name `i`",
// so callers pass the readable name.
std::string brokenPromiseText(const char* typeName) {
  std::string text = "Broken promise for type name `";
  text += typeName;
  text += '`';
  return text;
}

}  // namespace

BrokenPromise::BrokenPromise(const std::string& typeName)
    : PromiseException(brokenPromiseText(typeName.c_str())) {}

BrokenPromise::BrokenPromise(const char* typeName)
    : PromiseException(brokenPromiseText(typeName)) {}

std::string brokenPromiseTypeName(const std::type_info& type) {
  return demangle(type).toStdString();
}

void throwFutureInvalid() { throw FutureInvalid(); }
void throwFutureAlreadyContinued() { throw FutureAlreadyContinued(); }
void throwFutureNotReady() { throw FutureNotReady(); }
void throwFutureNoExecutor() { throw FutureNoExecutor(); }
void throwPromiseInvalid() { throw PromiseInvalid(); }
void throwPromiseAlreadySatisfied() { throw PromiseAlreadySatisfied(); }
void throwFutureAlreadyRetrieved() { throw FutureAlreadyRetrieved(); }

}  // namespace corval
