#pragma once

// The client form of the HTTP parser: writes the head of a POST request
// that carries a Thrift message, and reads the status line and headers of
// the response.

#include <string>
#include <string_view>

#include "thrift/lib/cpp/util/THttpParser.h"

namespace apache::thrift::util {

class THttpClientParser : public THttpParser {
 public:
  THttpClientParser() = default;
  THttpClientParser(std::string host, std::string path)
      : host_(std::move(host)), path_(std::move(path)) {}

  void setHost(const std::string& host) { host_ = host; }
  void setPath(const std::string& path) { path_ = path; }
  void setUserAgent(const std::string& userAgent) { userAgent_ = userAgent; }

  // "POST <path> HTTP/1.1", Host, Content-Type and Accept
  // application/x-thrift, User-Agent, Content-Length of the body, then the
  // entries of the three maps in turn (each in key order), an empty line,
  // and the body.
  std::unique_ptr<corval::IOBuf> writeRequestHeader(std::unique_ptr<corval::IOBuf> body,
                                                    const StringToStringMap& persistentHeaders,
                                                    const StringToStringMap& writeHeaders,
                                                    const StringToStringMap* extraHeaders) override;
  std::unique_ptr<corval::IOBuf> writeRequestHeaderPlain(
      std::unique_ptr<corval::IOBuf> body) override;

 protected:
  // 200 is accepted, 100 is skipped; anything else fails with UNKNOWN "Bad
  // Status: <line>".
  bool readStatusLine(std::string_view line) override;
  void readHeaderLine(std::string_view line) override;

 private:
  std::string host_;
  std::string path_;
  std::string userAgent_;
};

}  // namespace apache::thrift::util
