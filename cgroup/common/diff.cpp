#include "common/diff.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace {

constexpr ptrdiff_t context = 3;
// How much of each file diff reads to tell text from binary.
constexpr size_t binaryLook = 4096;

bool binary(std::string_view t) { return !t.empty() && memchr(t.data(), 0, std::min(t.size(), binaryLook)) != nullptr; }

// A file's bytes as diff compares them: a last line without its newline
// is given one, and counts apart from the same line with it.
struct Text {
  std::string_view bytes;
  bool missing = false;  // the last line has no newline
  size_t size() const { return bytes.size() + (missing ? 1 : 0); }
  char at(size_t i) const { return i < bytes.size() ? bytes[i] : '\n'; }
};

Text textOf(std::string_view bytes) { return {bytes, !bytes.empty() && bytes.back() != '\n'}; }

// Where the lines to match begin (the same offset in both files) and end
// in each: past the bytes both begin with, back to the start of the line
// they stop in and three lines more; before the bytes both end with, on
// to the end of the line they start in and three lines more, when the
// last lines of both are alike complete or not.
struct Middle {
  size_t begin = 0, end0 = 0, end1 = 0;
};

Middle middleOf(const Text& a, const Text& b) {
  Middle m;
  size_t n0 = a.size(), n1 = b.size();
  size_t raw = std::min(a.bytes.size(), b.bytes.size());
  size_t p = static_cast<size_t>(std::mismatch(a.bytes.begin(), a.bytes.begin() + static_cast<ptrdiff_t>(raw),
                                               b.bytes.begin()).first - a.bytes.begin());
  while (p < std::min(n0, n1) && a.at(p) == b.at(p)) ++p;
  // The newline given to a last line is no common byte.
  if ((n0 - a.missing < p) != (n1 - b.missing < p)) --p;
  for (int lines = context; p != 0 && (a.at(p - 1) != '\n' || lines-- != 0);) --p;
  m.begin = p;
  m.end0 = n0;
  m.end1 = n1;
  if (a.missing != b.missing) return m;
  // The given newlines, when both have one, are alike; then the bytes
  // before, from the end, not into the common beginning.
  size_t room = n0 - (m.begin + (n0 < n1 ? 0 : n0 - n1));
  size_t same = a.missing ? 1 : 0;
  size_t rawRoom = room - std::min(room, same);
  auto ra = a.bytes.rbegin(), rb = b.bytes.rbegin();
  same += static_cast<size_t>(std::mismatch(ra, ra + static_cast<ptrdiff_t>(rawRoom), rb).first - ra);
  same = std::min(same, room);
  size_t p0 = n0 - same, p1 = n1 - same, from = p0;
  int lines = context + !((p0 == 0 || a.at(p0 - 1) == '\n') && (p1 == 0 || b.at(p1 - 1) == '\n'));
  while (lines-- != 0 && p0 != n0)
    while (a.at(p0++) != '\n') {
    }
  m.end0 = p0;
  m.end1 = p1 + (p0 - from);
  return m;
}

// The lines of the text between the offsets (each a line start, or the
// end), each with its newline where it has one.
void splitLines(const Text& t, size_t from, size_t to, std::vector<std::string_view>& out) {
  while (from < to) {
    const void* nl = memchr(t.bytes.data() + from, '\n', t.bytes.size() - from);
    size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - t.bytes.data()) + 1 : t.bytes.size();
    out.push_back(t.bytes.substr(from, end - from));
    from = nl ? end : to;
  }
}

// One file's side: the lines to match, with up to three lines of context
// on either side of them.
struct Side {
  std::vector<std::string_view> lines;
  ptrdiff_t lo = 0, hi = 0;   // the lines to match: lines[lo, hi)
  ptrdiff_t number = 0;       // the line number, from 0, of lines[0]
  std::vector<ptrdiff_t> ids; // each matched line's class: alike lines, alike class
  std::vector<char> flags;    // changed lines, with guards either side
  char* changed = nullptr;    // changed[i] for ids[i]
  ptrdiff_t size() const { return hi - lo; }
};

void makeSide(const Text& t, size_t begin, size_t end, Side& s) {
  // Up to three lines before, found backwards from the line start begin.
  size_t at = begin;
  for (int i = 0; i < context && at > 0; ++i) {
    size_t start = at - 1;
    while (start > 0 && t.bytes[start - 1] != '\n') --start;
    at = start;
  }
  splitLines(t, at, begin, s.lines);
  s.lo = static_cast<ptrdiff_t>(s.lines.size());
  splitLines(t, begin, end, s.lines);
  s.hi = static_cast<ptrdiff_t>(s.lines.size());
  size_t after = end;
  for (int i = 0; i < context && after < t.size(); ++i) {
    const void* nl = memchr(t.bytes.data() + after, '\n', t.bytes.size() - after);
    after = nl ? static_cast<size_t>(static_cast<const char*>(nl) - t.bytes.data()) + 1 : t.size();
  }
  splitLines(t, end, after, s.lines);
  s.number = std::count(t.bytes.begin(), t.bytes.begin() + static_cast<ptrdiff_t>(at), '\n');
  s.flags.assign(static_cast<size_t>(s.size()) + 4, 0);
  s.changed = s.flags.data() + 2;
}

// The lines kept for matching (diff's own setting aside of lines that
// only make the match slower): a line with no like in the other file is
// changed at once; one with very many likes counts as such only within a
// run of those.
struct Kept {
  std::vector<ptrdiff_t> ids, real;  // the class and the index of each kept line
};

void discardConfusing(Side* s, Kept* kept, ptrdiff_t classes) {
  std::vector<ptrdiff_t> count[2];
  for (int f = 0; f < 2; ++f) {
    count[f].assign(static_cast<size_t>(classes), 0);
    for (ptrdiff_t id : s[f].ids) ++count[f][static_cast<size_t>(id)];
  }
  std::vector<char> discards[2];
  for (int f = 0; f < 2; ++f) {
    ptrdiff_t end = s[f].size();
    discards[f].assign(static_cast<size_t>(end), 0);
    const std::vector<ptrdiff_t>& counts = count[1 - f];
    ptrdiff_t many = 5;
    for (ptrdiff_t tem = end / 64; (tem >>= 2) > 0;) many *= 2;
    for (ptrdiff_t i = 0; i < end; ++i) {
      ptrdiff_t n = counts[static_cast<size_t>(s[f].ids[static_cast<size_t>(i)])];
      if (n == 0)
        discards[f][static_cast<size_t>(i)] = 1;
      else if (n > many)
        discards[f][static_cast<size_t>(i)] = 2;
    }
  }
  for (int f = 0; f < 2; ++f) {
    ptrdiff_t end = s[f].size();
    char* d = discards[f].data();
    for (ptrdiff_t i = 0; i < end; ++i) {
      if (d[i] == 2) {
        d[i] = 0;
        continue;
      }
      if (d[i] == 0) continue;
      ptrdiff_t j = i, provisional = 0;
      for (; j < end && d[j] != 0; ++j)
        if (d[j] == 2) ++provisional;
      while (j > i && d[j - 1] == 2) d[--j] = 0, --provisional;
      ptrdiff_t length = j - i;
      if (provisional * 4 > length) {
        while (j > i)
          if (d[--j] == 2) d[j] = 0;
        continue;
      }
      ptrdiff_t minimum = 1;
      for (ptrdiff_t tem = length >> 2; 0 < (tem >>= 2);) minimum <<= 1;
      ++minimum;
      ptrdiff_t consec = 0;
      for (j = 0; j < length; ++j) {
        if (d[i + j] != 2)
          consec = 0;
        else if (minimum == ++consec)
          j -= consec;
        else if (minimum < consec)
          d[i + j] = 0;
      }
      consec = 0;
      for (j = 0; j < length; ++j) {
        if (j >= 8 && d[i + j] == 1) break;
        if (d[i + j] == 2)
          consec = 0, d[i + j] = 0;
        else if (d[i + j] == 0)
          consec = 0;
        else
          ++consec;
        if (consec == 3) break;
      }
      i += length - 1;
      consec = 0;
      for (j = 0; j < length; ++j) {
        if (j >= 8 && d[i - j] == 1) break;
        if (d[i - j] == 2)
          consec = 0, d[i - j] = 0;
        else if (d[i - j] == 0)
          consec = 0;
        else
          ++consec;
        if (consec == 3) break;
      }
    }
  }
  for (int f = 0; f < 2; ++f)
    for (ptrdiff_t i = 0; i < s[f].size(); ++i) {
      if (discards[f][static_cast<size_t>(i)] == 0) {
        kept[f].ids.push_back(s[f].ids[static_cast<size_t>(i)]);
        kept[f].real.push_back(i);
      } else {
        s[f].changed[i] = 1;
      }
    }
}

// Myers' search for the middle snake of the shortest edit, as diff makes
// it (the same diagonal taken where two are as good), and the halves
// either side of it matched in turn.
struct Match {
  const ptrdiff_t *x, *y;  // the kept lines' classes
  std::vector<ptrdiff_t> fd, bd;
  ptrdiff_t offset;  // of diagonal 0 in fd and bd
  char *changed0, *changed1;
  const ptrdiff_t *real0, *real1;
};

void middleSnake(Match& m, ptrdiff_t xoff, ptrdiff_t xlim, ptrdiff_t yoff, ptrdiff_t ylim, ptrdiff_t& xmid,
                 ptrdiff_t& ymid) {
  ptrdiff_t* fd = m.fd.data() + m.offset;
  ptrdiff_t* bd = m.bd.data() + m.offset;
  const ptrdiff_t *x = m.x, *y = m.y;
  ptrdiff_t dmin = xoff - ylim, dmax = xlim - yoff;
  ptrdiff_t fmid = xoff - yoff, bmid = xlim - ylim;
  ptrdiff_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
  bool odd = (fmid - bmid) & 1;
  fd[fmid] = xoff;
  bd[bmid] = xlim;
  for (;;) {
    if (fmin > dmin)
      fd[--fmin - 1] = -1;
    else
      ++fmin;
    if (fmax < dmax)
      fd[++fmax + 1] = -1;
    else
      --fmax;
    for (ptrdiff_t d = fmax; d >= fmin; d -= 2) {
      ptrdiff_t tlo = fd[d - 1], thi = fd[d + 1];
      ptrdiff_t x0 = tlo < thi ? thi : tlo + 1;
      ptrdiff_t xi = x0, yi = x0 - d;
      while (xi < xlim && yi < ylim && x[xi] == y[yi]) ++xi, ++yi;
      fd[d] = xi;
      if (odd && bmin <= d && d <= bmax && bd[d] <= xi) {
        xmid = xi;
        ymid = yi;
        return;
      }
    }
    if (bmin > dmin)
      bd[--bmin - 1] = PTRDIFF_MAX;
    else
      ++bmin;
    if (bmax < dmax)
      bd[++bmax + 1] = PTRDIFF_MAX;
    else
      --bmax;
    for (ptrdiff_t d = bmax; d >= bmin; d -= 2) {
      ptrdiff_t tlo = bd[d - 1], thi = bd[d + 1];
      ptrdiff_t x0 = tlo < thi ? tlo : thi - 1;
      ptrdiff_t xi = x0, yi = x0 - d;
      while (xoff < xi && yoff < yi && x[xi - 1] == y[yi - 1]) --xi, --yi;
      bd[d] = xi;
      if (!odd && fmin <= d && d <= fmax && xi <= fd[d]) {
        xmid = xi;
        ymid = yi;
        return;
      }
    }
  }
}

void compareSeq(Match& m, ptrdiff_t xoff, ptrdiff_t xlim, ptrdiff_t yoff, ptrdiff_t ylim) {
  while (xoff < xlim && yoff < ylim && m.x[xoff] == m.y[yoff]) ++xoff, ++yoff;
  while (xoff < xlim && yoff < ylim && m.x[xlim - 1] == m.y[ylim - 1]) --xlim, --ylim;
  if (xoff == xlim) {
    while (yoff < ylim) m.changed1[m.real1[yoff++]] = 1;
  } else if (yoff == ylim) {
    while (xoff < xlim) m.changed0[m.real0[xoff++]] = 1;
  } else {
    ptrdiff_t xmid = 0, ymid = 0;
    middleSnake(m, xoff, xlim, yoff, ylim, xmid, ymid);
    compareSeq(m, xoff, xmid, yoff, ymid);
    compareSeq(m, xmid, xlim, ymid, ylim);
  }
}

// Slides each run of changed lines, where alike lines let it, as far down
// as it goes, or back to where it meets a run changed in the other file,
// as diff does: the hunks come out where diff puts them.
void shiftBoundaries(Side* s) {
  for (int f = 0; f < 2; ++f) {
    char* changed = s[f].changed;
    const char* other = s[1 - f].changed;
    const ptrdiff_t* ids = s[f].ids.data();
    ptrdiff_t i = 0, j = 0, end = s[f].size();
    for (;;) {
      while (i < end && !changed[i]) {
        while (other[j++]) {
        }
        ++i;
      }
      if (i == end) break;
      ptrdiff_t start = i, runLength = 0, corresponding = 0;
      while (changed[++i]) {
      }
      while (other[j]) ++j;
      do {
        runLength = i - start;
        while (start && ids[start - 1] == ids[i - 1]) {
          changed[--start] = 1;
          changed[--i] = 0;
          while (changed[start - 1]) --start;
          while (other[--j]) {
          }
        }
        corresponding = other[j - 1] ? i : end;
        while (i != end && ids[start] == ids[i]) {
          changed[start++] = 0;
          changed[i++] = 1;
          while (changed[i]) ++i;
          while (other[++j]) corresponding = i;
        }
      } while (runLength != i - start);
      while (corresponding < i) {
        changed[--start] = 1;
        changed[--i] = 0;
        while (other[--j]) {
        }
      }
    }
  }
}

struct Change {
  ptrdiff_t line0, line1, deleted, inserted;  // indexes in the matched lines
};

std::vector<Change> changes(const Side* s) {
  std::vector<Change> out;
  ptrdiff_t i0 = 0, i1 = 0;
  while (i0 < s[0].size() || i1 < s[1].size()) {
    if (s[0].changed[i0] || s[1].changed[i1]) {
      Change c{i0, i1, 0, 0};
      while (s[0].changed[i0]) ++i0;
      while (s[1].changed[i1]) ++i1;
      c.deleted = i0 - c.line0;
      c.inserted = i1 - c.line1;
      out.push_back(c);
    }
    ++i0;
    ++i1;
  }
  return out;
}

// "a,b" as diff numbers a range of lines from 0: the first line from 1
// and the count, the first alone for one line, the line before and 0 for
// none.
void range(std::string& out, ptrdiff_t first, ptrdiff_t last) {
  ptrdiff_t a = first + 1, b = last + 1;
  if (b < a)
    out += std::to_string(b) + ",0";
  else if (b == a)
    out += std::to_string(b);
  else
    out += std::to_string(a) + "," + std::to_string(b - a + 1);
}

void line(std::string& out, char mark, std::string_view l) {
  out += mark;
  out += l;
  if (!l.ends_with('\n')) out += "\n\\ No newline at end of file\n";
}

// The hunks: changes less than seven lines apart share one, with three
// lines of context either side.
void hunks(std::string& out, const Side* s, const std::vector<Change>& all) {
  const Side &a = s[0], &b = s[1];
  for (size_t h = 0; h < all.size();) {
    size_t last = h;
    while (last + 1 < all.size() && all[last + 1].line0 - (all[last].line0 + all[last].deleted) < 2 * context + 1) ++last;
    // Indexes into the lines with their context.
    ptrdiff_t first0 = a.lo + all[h].line0, first1 = b.lo + all[h].line1;
    ptrdiff_t last0 = a.lo + all[last].line0 + all[last].deleted - 1;
    ptrdiff_t last1 = b.lo + all[last].line1 + all[last].inserted - 1;
    first0 = std::max<ptrdiff_t>(first0 - context, 0);
    first1 = std::max<ptrdiff_t>(first1 - context, 0);
    last0 = std::min<ptrdiff_t>(last0 + context, static_cast<ptrdiff_t>(a.lines.size()) - 1);
    last1 = std::min<ptrdiff_t>(last1 + context, static_cast<ptrdiff_t>(b.lines.size()) - 1);
    out += "@@ -";
    range(out, a.number + first0, a.number + last0);
    out += " +";
    range(out, b.number + first1, b.number + last1);
    out += " @@\n";
    ptrdiff_t i = first0, j = first1;
    size_t next = h;
    while (i <= last0 || j <= last1) {
      if (next > last || i < a.lo + all[next].line0) {
        line(out, ' ', a.lines[static_cast<size_t>(i++)]);
        ++j;
        continue;
      }
      for (ptrdiff_t k = 0; k < all[next].deleted; ++k) line(out, '-', a.lines[static_cast<size_t>(i++)]);
      for (ptrdiff_t k = 0; k < all[next].inserted; ++k) line(out, '+', b.lines[static_cast<size_t>(j++)]);
      ++next;
    }
    h = last + 1;
  }
}

}  // namespace

std::string unifiedDiff(std::string_view oldText, std::string_view newText, std::string_view oldName,
                        std::string_view newName) {
  if (oldText == newText) return {};
  if (binary(oldText) || binary(newText))
    return "Binary files " + std::string(oldName) + " and " + std::string(newName) + " differ\n";
  Text t[2] = {textOf(oldText), textOf(newText)};
  Middle m = middleOf(t[0], t[1]);
  Side s[2];
  makeSide(t[0], m.begin, m.end0, s[0]);
  makeSide(t[1], m.begin, m.end1, s[1]);
  std::unordered_map<std::string_view, ptrdiff_t> classes;
  for (Side& side : s)
    for (ptrdiff_t i = side.lo; i < side.hi; ++i)
      side.ids.push_back(classes.emplace(side.lines[static_cast<size_t>(i)], classes.size() + 1).first->second);
  Kept kept[2];
  discardConfusing(s, kept, static_cast<ptrdiff_t>(classes.size()) + 1);
  Match match;
  match.x = kept[0].ids.data();
  match.y = kept[1].ids.data();
  ptrdiff_t n0 = static_cast<ptrdiff_t>(kept[0].ids.size()), n1 = static_cast<ptrdiff_t>(kept[1].ids.size());
  match.offset = n1 + 1;
  match.fd.assign(static_cast<size_t>(n0 + n1 + 3), 0);
  match.bd.assign(static_cast<size_t>(n0 + n1 + 3), 0);
  match.changed0 = s[0].changed;
  match.changed1 = s[1].changed;
  match.real0 = kept[0].real.data();
  match.real1 = kept[1].real.data();
  compareSeq(match, 0, n0, 0, n1);
  shiftBoundaries(s);
  std::string out = "--- " + std::string(oldName) + "\n+++ " + std::string(newName) + "\n";
  hunks(out, s, changes(s));
  return out;
}
