#pragma once

// Two dictionary frames shared by the dictionary and streaming tests, built
// with the test frame writer from licence text:
// - RawCase: plain-content dictionary, a frame with a checksum and no id
//   whose matches reach into the dictionary;
// - FormattedCase: formatted dictionary whose Huffman table codes the
//   frame's treeless literals (four streams), whose three sequence tables
//   the frame repeats and whose R1 its first sequence uses; the frame names
//   the dictionary's id.

#include <gtest/gtest.h>

#include <cstdint>

#include "zstd/decompress/test/StreamingTestFrames.h"

namespace stream_test {

// Raw-content dictionary: a stretch of licence text; the frame is a later
// stretch that repeats much of it.
struct RawCase {
  Bytes dict = stream_test::textFixture(0, 6000);
  Bytes content = stream_test::textFixture(6000, 3000);
  Bytes frame = stream_test::compressedFrame(
      {.singleSegment = true, .contentSize = content.size(), .checksum = true}, dict, content,
      size_t{1} << 17, size_t{1} << 16);
};

// Formatted dictionary: its Huffman table codes the frame's treeless
// literals, its three sequence tables are repeated, its repeat offsets start
// the frame; the frame names the dictionary's id.
struct FormattedCase {
  static constexpr uint32_t kId = 0x8001;
  Bytes dictContent = stream_test::textFixture(12000, 5000);
  Bytes content;
  stream_test::FormattedDictionary dict;
  Bytes frame;

  explicit FormattedCase(unsigned idBytes = 2) {
    // The frame starts with 2 literals, then 34 bytes copied from offset
    // 4000 of the dictionary content: 1002 back, the dictionary's R1.
    const uint32_t rep[3] = {static_cast<uint32_t>(dictContent.size() + 2 - 4000), 2000, 3000};
    content = {'>', ' '};
    stream_test::append(&content, Bytes(dictContent.begin() + 4000, dictContent.begin() + 4034));
    stream_test::append(&content, stream_test::textFixture(18000, 2500));
    // Text of another licence and machine code: mostly literals.
    stream_test::append(
        &content, huffman_fixture::readFile("/usr/share/common-licenses/Apache-2.0", 0, 2000));
    stream_test::append(&content, huffman_fixture::readFile("/bin/ls", 30000, 1500));
    Bytes sample = dictContent;
    stream_test::append(&sample, content);
    dict = stream_test::formattedDictionary(kId, dictContent, rep, sample);

    stream_test::Parse p;
    p.literals = {'>', ' '};
    p.seqs.push_back({2, 34, 1});  // repeat code 1 after literals: R1
    uint32_t reps[3] = {rep[0], rep[1], rep[2]};
    const stream_test::Parse rest =
        stream_test::greedyParse(dictContent, content, 36, content.size(), 60000, 34, reps);
    stream_test::append(&p.literals, rest.literals);
    p.seqs.insert(p.seqs.end(), rest.seqs.begin(), rest.seqs.end());
    EXPECT_GT(p.seqs.size(), 100u);
    EXPECT_GT(p.literals.size(), 1023u);  // four Huffman streams

    stream_test::SequenceTables tables;
    tables.ll = dict.llTable.data();
    tables.of = dict.ofTable.data();
    tables.ml = dict.mlTable.data();
    tables.modes = 0xFC;
    const Bytes block = stream_test::blockContent(
        stream_test::huffmanLiterals(dict.literalCode, p.literals, true), p.seqs, tables);
    frame = stream_test::frameHeader({.singleSegment = true,
                                      .contentSize = content.size(),
                                      .dictID = kId,
                                      .dictIDBytes = idBytes,
                                      .checksum = true});
    stream_test::append(&frame, stream_test::compressedBlock(block, true));
    stream_test::append(&frame, stream_test::checksumOf(content));
  }
};

}  // namespace stream_test
