/*
 * Writes the head of an HTTP POST in front of a Thrift body, and interprets the response lines
 * that the base parser cuts from its buffer. For each header block the base passes the first line
 * to readStatusLine and the others to readHeaderLine. Those two don't touch the buffer; they steer
 * the base through their return value and through chunked_, the content length and
 * connectionClosedByServer_.
 */
#include "thrift/lib/cpp/util/THttpClientParser.h"

#include <cctype>

#include <fmt/format.h>

#include "corval/io/IOBufQueue.h"
#include "thrift/lib/cpp/transport/TTransportException.h"

namespace apache::thrift::util {

using transport::TTransportException;

namespace {

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  // The length test keeps the loop below from reading past the end of text.
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // tolower is undefined for negative values, so bytes above 127 must be cast to unsigned first.
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         startsWithIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

void appendHeaders(std::string& head, const StringToStringMap& headers) {
  for (const auto& [name, value] : headers) {
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
}

}  // namespace

std::unique_ptr<corval::IOBuf> THttpClientParser::writeRequestHeader(
    std::unique_ptr<corval::IOBuf> body, const StringToStringMap& persistentHeaders,
    const StringToStringMap& writeHeaders, const StringToStringMap* extraHeaders) {
  // A null body is allowed: the request then consists of the head alone, with Content-Length 0.
  std::size_t length = body ? body->computeChainDataLength() : 0;
  std::string head = "POST " + path_ + " HTTP/1.1\r\nHost: " + host_ +
                     "\r\nContent-Type: application/x-thrift\r\nAccept: "
                     "application/x-thrift\r\nUser-Agent: " +
                     userAgent_ + "\r\nContent-Length: " + std::to_string(length) + "\r\n";
  appendHeaders(head, persistentHeaders);
  appendHeaders(head, writeHeaders);
  if (extraHeaders != nullptr) {
    appendHeaders(head, *extraHeaders);
  }
  head += "\r\n";
  corval::IOBufQueue queue;
  queue.append(head);
  if (body) {
    queue.append(std::move(body));
  }
  return queue.move();
}

std::unique_ptr<corval::IOBuf> THttpClientParser::writeRequestHeaderPlain(
    std::unique_ptr<corval::IOBuf> body) {
  StringToStringMap none;
  return writeRequestHeader(std::move(body), none, none, nullptr);
}

bool THttpClientParser::readStatusLine(std::string_view line) {
  std::size_t blank = line.find(' ');
  if (blank != std::string_view::npos) {
    std::string_view rest = line.substr(blank + 1);
    // For "HTTP/1.1 200 OK" the rest is "200 OK", and the blank at index 3 shows that the code has
    // exactly three characters.
    if (rest.size() >= 4 && rest[3] == ' ') {
      std::string_view code = rest.substr(0, 3);
      if (code == "200") {
        return true;
      }
      if (code == "100") {
        // Returning false makes the base read past this header block and expect another status
        // line after it.
        return false;
      }
    }
  }
  throw TTransportException(TTransportException::UNKNOWN, fmt::format("Bad Status: {}", line));
}

void THttpClientParser::readHeaderLine(std::string_view line) {
  // Splitting at the first colon keeps later ones in the value, as in "Host: a:80".
  std::size_t colon = line.find(':');
  if (line.empty() || colon == std::string_view::npos) {
    return;
  }
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  std::size_t start = value.find_first_not_of(" \t\r\n");
  value = start == std::string_view::npos ? std::string_view() : value.substr(start);
  // emplace keeps the first value when a name is repeated.
  readHeaders_.emplace(std::string(name), std::string(value));

  if (line.size() >= 17 && startsWithIgnoreCase(line, "Transfer-Encoding")) {
    // Only the end of the value counts, so "gzip, chunked" also selects chunked reading.
    if (value.size() > 6 && endsWithIgnoreCase(value, "chunked")) {
      chunked_ = true;
    }
  } else if (line.size() >= 14 && startsWithIgnoreCase(line, "Content-Length")) {
    chunked_ = false;
    setContentLength(value);
  } else if (line.size() >= 10 && startsWithIgnoreCase(line, "Connection") &&
             endsWithIgnoreCase(line, "close")) {
    connectionClosedByServer_ = true;
  }
}

}  // namespace apache::thrift::util
