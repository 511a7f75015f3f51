#pragma once
// A stretch of input cut at white space into pieces that can be read apart, one a
// thread: the numbers of a piece are counted first, checking that its bytes are plain
// (white space, and numbers each a digit run with at most one sign just before it, as
// solver/io/plain_scan.hpp takes them), and the counts summed in order give each piece
// the place of its first number. A piece that is not plain is read as ever, where its
// fault is found.

#include <cstdint>

namespace solver {

// What CountPlainNumbers found.
struct PlainCount {
  std::uint64_t numbers;  // the numbers found before the first byte that is not plain
  bool plain;             // every byte is plain
  bool operator==(const PlainCount&) const = default;
};

// The numbers in [begin, end) and whether every byte there is plain, for a stretch that
// no number crosses: begin is no number's second byte or later (begin[-1] is white space,
// or the reader's position), and end == begin, or end[-1] or *end is white space. A byte
// of no class, and a sign not followed at once by a digit inside the stretch, are not
// plain. Each number is counted as NumberReader reads it from begin, so when plain the
// count is the numbers it reads there. The 7 bytes from end on must be readable (they
// are not looked at). Eight bytes at a time; O(end - begin).
PlainCount CountPlainNumbers(const unsigned char* begin, const unsigned char* end);

// The same, a byte at a time: the plain reference. O(end - begin).
PlainCount CountPlainNumbersReference(const unsigned char* begin, const unsigned char* end);

// Just past the last white-space byte of [begin, end), or begin when there is none: no
// number of [begin, result) goes on past it. O(bytes from the result to end).
const unsigned char* PastLastSpace(const unsigned char* begin, const unsigned char* end);

// Cuts [begin, end) into count >= 1 pieces [cuts[k], cuts[k + 1]) with cuts[0] = begin and
// cuts[count] = end: for 0 < k < count, cuts[k] is the first white-space byte at or after
// max(cuts[k - 1], begin + k (end - begin) / count), or end when there is none. So no
// number crosses a cut, and a piece is at most (end - begin) / count + 1 bytes longer
// than its share. end - begin < 2^53 and count <= 2^10, so k (end - begin) does not
// wrap. O(bytes passed looking for white space).
void CutAtSpaces(const unsigned char* begin, const unsigned char* end, unsigned count, const unsigned char** cuts);

}  // namespace solver
