/*
 * Parses a regular-expression pattern into a RegexpProgram: a flat node vector linked by indexes
 * (left, right, next), plus a table of 256-entry character sets. compile() creates the root
 * capture group and descends through parseAlternatives, parseBranch, parseSequence, parseElement,
 * parseAtom and applyQuantifier. All of them advance the shared pos_ and append nodes. Any error
 * throws RegexpError.
 */
#include "regexp_compiler.h"

#include "regexp_error.h"

#include <cctype>

namespace sqstd {

namespace {

// Upper bound on a {n,m} count; parseCount throws as soon as a value exceeds it.
constexpr uint32_t kMaxCount = 65535;

// Letters that name character classes; any other escaped letter is a literal or control escape.
constexpr std::string_view kClassEscapeLetters = "aAwWsSdDxXcCpPlu";

bool inClass(uint8_t lowerLetter, int c) {
  switch (lowerLetter) {
    case 'a': return std::isalpha(c);
    case 'w': return std::isalnum(c) || c == '_';
    case 's': return std::isspace(c);
    case 'd': return std::isdigit(c);
    case 'x': return std::isxdigit(c);
    case 'c': return std::iscntrl(c);
    case 'p': return std::ispunct(c);
    case 'l': return std::islower(c);
    // The default branch serves 'u', which selects upper-case letters.
    default: return std::isupper(c);
  }
}

// An upper-case letter negates its lower-case class; \l and \u are the
// exception, they are lower case and upper case letters.
std::optional<RegexpCharSet> classEscapeSet(uint8_t letter) {
  // A letter outside the list gives nullopt, and callers then treat it as a literal.
  if (kClassEscapeLetters.find(static_cast<char>(letter)) == std::string_view::npos) return std::nullopt;
  uint8_t lowerLetter = static_cast<uint8_t>(std::tolower(letter));
  RegexpCharSet set;
  for (int c = 0; c < 256; ++c) set[c] = inClass(lowerLetter, c);
  return std::isupper(letter) ? ~set : set;
}

// Only these five letters have control meanings; other escaped letters stay literal.
std::optional<uint8_t> controlEscape(uint8_t letter) {
  switch (letter) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'v': return '\v';
    default: return std::nullopt;
  }
}

}  // namespace

RegexpProgram RegexpCompiler::compile(std::string_view pattern) {
  RegexpCompiler compiler(pattern);
  RegexpProgram& program = compiler.program_;
  program.root = compiler.newNode(RegexpNodeKind::Group);
  // The root group takes the capture index before any inner group, so the whole match precedes the
  // parenthesized ones.
  program.nodes[program.root].index = program.groupCount++;
  int32_t content = compiler.parseAlternatives(0);
  program.nodes[program.root].left = content;
  // Input left after parsing is an error: in "a)" the ')' stops parseAlternatives unconsumed and
  // is reported here.
  if (!compiler.atEnd()) throw RegexpError("unexpected character");
  return std::move(compiler.program_);
}

RegexpCompiler::RegexpCompiler(std::string_view pattern) : pattern_(pattern) {
  // Only a capacity hint; the vector still grows if the pattern needs more nodes.
  program_.nodes.reserve(pattern.size() * 2 + 2);
}

void RegexpCompiler::expect(char c) {
  // The same message is used when the expected character is ':' or '}'.
  if (!peekIs(c)) throw RegexpError("expected paren");
  ++pos_;
}

int32_t RegexpCompiler::newNode(RegexpNodeKind kind) {
  program_.nodes.push_back(RegexpNode{.kind = kind});
  return static_cast<int32_t>(program_.nodes.size() - 1);
}

int32_t RegexpCompiler::newClassNode(const RegexpCharSet& set) {
  int32_t node = newNode(RegexpNodeKind::Class);
  program_.nodes[node].index = static_cast<int32_t>(program_.classes.size());
  program_.classes.push_back(set);
  return node;
}

// A|B|C becomes Alt(A, Alt(B, C)), built in a loop.
int32_t RegexpCompiler::parseAlternatives(int32_t depth) {
  // "a|b|c" gives Alt(a, open), with open later filled as Alt(b, c).
  int32_t first = parseBranch(depth);
  if (!peekIs('|')) return first;
  int32_t root = newNode(RegexpNodeKind::Alternation);
  program_.nodes[root].left = first;
  int32_t open = root;
  while (peekIs('|')) {
    ++pos_;
    int32_t branch = parseBranch(depth);
    if (peekIs('|')) {
      int32_t alternation = newNode(RegexpNodeKind::Alternation);
      program_.nodes[alternation].left = branch;
      program_.nodes[open].right = alternation;
      open = alternation;
    } else {
      program_.nodes[open].right = branch;
    }
  }
  return root;
}

int32_t RegexpCompiler::parseBranch(int32_t depth) {
  // '^' is an anchor only at the start of a branch; the anchor's next is the rest of the branch.
  if (!peekIs('^')) return parseSequence(depth);
  ++pos_;
  int32_t anchor = newNode(RegexpNodeKind::StartOfText);
  program_.nodes[anchor].next = parseSequence(depth);
  return anchor;
}

int32_t RegexpCompiler::parseSequence(int32_t depth) {
  // At least one element is always parsed, so an empty branch such as the middle one in "a||b"
  // reaches parseClassItem and throws "letter expected".
  int32_t first = parseElement(depth);
  int32_t last = first;
  while (!endsSequence()) {
    int32_t element = parseElement(depth);
    program_.nodes[last].next = element;
    last = element;
  }
  return first;
}

// A quantifier right after another one ends the sequence, so that the caller
// reports it.
bool RegexpCompiler::endsSequence() const {
  // "a**" ends the sequence at the second '*', which then surfaces as "unexpected character" or a
  // failed expect(')').
  return atEnd() || peekIs('|') || peekIs(')') || peekIs('*') || peekIs('+');
}

int32_t RegexpCompiler::parseElement(int32_t depth) {
  return applyQuantifier(parseAtom(depth));
}

int32_t RegexpCompiler::parseAtom(int32_t depth) {
  switch (peek()) {
    case '(':
      return parseGroup(depth);
    case '[':
      ++pos_;
      return parseClass();
    case '$':
      ++pos_;
      return newNode(RegexpNodeKind::EndOfText);
    case '.':
      ++pos_;
      return newNode(RegexpNodeKind::Any);
    default:
      return parseCharNode();
  }
}

int32_t RegexpCompiler::parseGroup(int32_t depth) {
  // Depth counts open groups, checked before the '(' is consumed.
  if (depth >= kMaxGroupNesting) throw RegexpError("too many nested groups");
  ++pos_;
  int32_t group = newNode(RegexpNodeKind::Group);
  // "(?:" opens a non-capturing group with no index; "(?" followed by anything else throws.
  if (peekIs('?')) {
    ++pos_;
    expect(':');
  } else {
    // Capture indexes are handed out in the order of opening parentheses.
    program_.nodes[group].index = program_.groupCount++;
  }
  int32_t content = parseAlternatives(depth + 1);
  program_.nodes[group].left = content;
  expect(')');
  return group;
}

int32_t RegexpCompiler::parseClass() {
  bool negate = peekIs('^');
  if (negate) ++pos_;
  // Rejects "[]" and "[^]".
  if (peekIs(']')) throw RegexpError("empty class");
  RegexpCharSet set;
  // Holds the last plain character so that a following '-' can make it the start of a range.
  std::optional<ClassItem> pending;
  while (!peekIs(']')) {
    // A '-' with nothing pending is a literal: "[-a]" holds '-' and 'a'. "[a-]" throws "unfinished
    // range".
    if (peekIs('-') && pending) {
      ++pos_;
      addClassRange(set, *pending);
      pending.reset();
    } else {
      // The previous character is committed before the next item is read.
      if (pending) set[pending->ch] = true;
      pending = parseClassItem();
      if (pending->isClass) {
        // Class escapes merge at once and can never start a range.
        set |= *classEscapeSet(pending->ch);
        pending.reset();
        if (peekIs('-')) throw RegexpError("cannot use character classes in ranges");
      }
    }
  }
  if (pending) set[pending->ch] = true;
  // Consumes the ']'. An unterminated "[abc" instead reaches parseClassItem at the end and throws
  // "letter expected".
  ++pos_;
  return newClassNode(negate ? ~set : set);
}

void RegexpCompiler::addClassRange(RegexpCharSet& set, const ClassItem& first) {
  if (atEnd() || peekIs(']')) throw RegexpError("unfinished range");
  ClassItem last = parseClassItem();
  if (last.isClass) throw RegexpError("cannot use character classes in ranges");
  // "[z-a]" throws.
  if (first.ch > last.ch) throw RegexpError("invalid range");
  // An int counter avoids the wrap a uint8_t would hit when last.ch is 255.
  for (int c = first.ch; c <= last.ch; ++c) set[c] = true;
}

// Inside brackets \b and \B are plain letters.
RegexpCompiler::ClassItem RegexpCompiler::parseClassItem() {
  if (!peekIs('\\')) {
    uint8_t c = peek();
    // Raw non-printable bytes are refused.
    if (atEnd() || !std::isprint(c)) throw RegexpError("letter expected");
    ++pos_;
    return {false, c};
  }
  ++pos_;
  if (atEnd()) throw RegexpError("letter expected");
  uint8_t letter = peek();
  ++pos_;
  // Control escapes are checked first, then class letters. Anything else escaped is literal: "\."
  // gives '.', and "\b" gives 'b' because boundaries are handled only by parseBoundary.
  if (auto control = controlEscape(letter)) return {false, *control};
  if (classEscapeSet(letter)) return {true, letter};
  return {false, letter};
}

std::optional<RegexpNodeKind> RegexpCompiler::parseBoundary() {
  // Needs both the backslash and a letter in the pattern.
  if (pos_ + 1 >= pattern_.size() || pattern_[pos_] != '\\') return std::nullopt;
  char letter = pattern_[pos_ + 1];
  if (letter != 'b' && letter != 'B') return std::nullopt;
  pos_ += 2;
  return letter == 'b' ? RegexpNodeKind::WordBoundary : RegexpNodeKind::NotWordBoundary;
}

int32_t RegexpCompiler::parseCharNode() {
  // Checked before parseClassItem, which would read "\b" as the letter b.
  if (auto boundary = parseBoundary()) return newNode(*boundary);
  ClassItem item = parseClassItem();
  if (item.isClass) return newClassNode(*classEscapeSet(item.ch));
  int32_t node = newNode(RegexpNodeKind::Char);
  program_.nodes[node].ch = item.ch;
  return node;
}

int32_t RegexpCompiler::applyQuantifier(int32_t operand) {
  uint32_t min = 0;
  uint32_t max = 0;
  switch (peek()) {
    case '*':
      min = 0;
      max = kUnboundedRepeat;
      break;
    case '+':
      min = 1;
      max = kUnboundedRepeat;
      break;
    case '?':
      min = 0;
      max = 1;
      break;
    case '{':
      // For braces, min and max are read from the digits below.
      break;
    default:
      return operand;
  }
  bool braces = peekIs('{');
  ++pos_;
  if (braces) {
    // "a{}" and "a{,3}" throw. "a{3}" gives min = max = 3, "a{2,}" leaves max unbounded, and
    // "a{2,5}" gives 2..5.
    if (!std::isdigit(peek())) throw RegexpError("number expected");
    min = parseCount();
    if (peekIs('}')) {
      ++pos_;
      max = min;
    } else if (peekIs(',')) {
      ++pos_;
      max = std::isdigit(peek()) ? parseCount() : kUnboundedRepeat;
      expect('}');
    } else {
      throw RegexpError(", or } expected");
    }
  }
  int32_t repeat = newNode(RegexpNodeKind::Repeat);
  // The reference is taken after newNode because push_back may move nodes; nothing is appended
  // while it is in use.
  RegexpNode& node = program_.nodes[repeat];
  node.left = operand;
  node.min = min;
  node.max = max;
  return repeat;
}

uint32_t RegexpCompiler::parseCount() {
  uint32_t value = 0;
  while (std::isdigit(peek())) {
    value = value * 10 + (peek() - '0');
    // Checked per digit, so "{70000}" throws once the fifth digit makes 70000, and value cannot
    // overflow uint32_t.
    if (value > kMaxCount) throw RegexpError("overflow in numeric constant");
    ++pos_;
  }
  return value;
}

}  // namespace sqstd
