#include "Lexer.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "List.h"
#include "Parser.h"

YYSTYPE yylval;
std::string yytext;
int yyleng = 0;
long yylinenum = 0;
long yyunclosedtextline = -1;
long yycolnum = 0;
int yyincludenum = 0;
FILE *yyin = nullptr;

namespace {

std::string input;  // the whole input, read at the first call
std::size_t pos = 0;
bool loaded = false;
bool fromText = false;

// A parameter file is text of modest size: reading stops at the first binary
// byte or past this size, so that a device or a binary file given by mistake
// is not read without end; the lexer reports what it stopped at.
constexpr std::size_t kLargestInput = std::size_t(64) << 20;

bool isBinaryByte(int c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7f; }

// Editors on some systems begin a UTF-8 text with the byte-order mark EF BB
// BF; it is not part of the text and is passed over.
void skipByteOrderMark() {
  if (input.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
}

void loadInput() {
  input.clear();
  if (!yyin) return;  // no stream: empty input (standard input is never read)
  char buffer[16384];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, yyin)) > 0) {
    input.append(buffer, n);
    bool binary = false;
    for (std::size_t i = 0; i < n && !binary; ++i) binary = isBinaryByte(static_cast<unsigned char>(buffer[i]));
    if (binary) break;
    if (input.size() > kLargestInput) {
      // Nothing of such a file is parsed: its cut would be a parse error of its own.
      input.clear();
      vyyerror("the input file is larger than %zu MiB: not a parameter file", kLargestInput >> 20);
      break;
    }
  }
}

// Editors that end lines with a carriage return alone (the classic Mac
// form) write no line feed: a "//" comment then ran to the end of the file,
// and every line after the first comment was lost. A carriage return that
// no line feed follows ends a line.
void endLinesAtLoneCarriageReturns() {
  for (std::size_t i = 0; i < input.size(); ++i)
    if (input[i] == '\r' && (i + 1 == input.size() || input[i + 1] != '\n')) input[i] = '\n';
}

void load() {
  if (loaded) return;
  loaded = true;
  pos = 0;
  if (!fromText) loadInput();
  skipByteOrderMark();
  endLinesAtLoneCarriageReturns();
}

int at(std::size_t p) {
  return p < input.size() ? static_cast<unsigned char>(input[p]) : -1;
}

int next() {
  if (pos >= input.size()) return -1;
  yycolnum++;
  return static_cast<unsigned char>(input[pos++]);
}

bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isIdentChar(int c) { return isLetter(c) || c == '_' || c == '.' || isDigit(c); }

std::size_t digitsFrom(std::size_t p) {
  std::size_t n = 0;
  while (isDigit(at(p + n))) n++;
  return n;
}

// Length of an exponent ("e", optional sign, digits) at p, or 0.
std::size_t exponentAt(std::size_t p) {
  int c = at(p);
  if (c != 'e' && c != 'E') return 0;
  std::size_t q = p + 1;
  if (at(q) == '+' || at(q) == '-') q++;
  std::size_t d = digitsFrom(q);
  return d ? q + d - p : 0;
}

// Length of a Fortran exponent ("D" or "d", optional sign, digits) at p, or 0.
std::size_t fortranExponentAt(std::size_t p) {
  int c = at(p);
  if (c != 'd' && c != 'D') return 0;
  std::size_t q = p + 1;
  if (at(q) == '+' || at(q) == '-') q++;
  std::size_t d = digitsFrom(q);
  return d ? q + d - p : 0;
}

struct Keyword {
  const char *text;
  int code;
};

const Keyword KEYWORDS[] = {
    {"StrCat", tStrCat},
    {"Pi", tPi},
    {"Include", tInclude},
    {"Constant", tConstant},
    {"Const", tConstant},
    {"Group", tGroup},
    {"All", tAll},
    {"Function", tFunction},
    {"DefineFunction", tDefineFunction},
    {"DefineVariable", tDefineVariable},
    {"DefineConstant", tDefineVariable},
    {"Sensor", tSensor},
    {"List", tList},
    {"ListAlt", tListAlt},
    {"Exp", tExp},
    {"Log", tLog},
    {"Log10", tLog10},
    {"Sqrt", tSqrt},
    {"Sin", tSin},
    {"ASin", tAsin},
    {"Cos", tCos},
    {"ACos", tAcos},
    {"Tan", tTan},
    {"Atan", tAtan},
    {"Atan2", tAtan2},
    {"Pow", tPow},
    {"Sinh", tSinh},
    {"Cosh", tCosh},
    {"Tanh", tTanh},
    {"Fabs", tFabs},
    {"Floor", tFloor},
    {"Ceil", tCeil},
    {"Fmod", tFmod},
    {"Modulo", tModulo},
    {"Hypot", tHypot},
    {"Cross", tCrossProduct},
    {"CrossProduct", tCrossProduct},
};

int keywordCode(const std::string &text) {
  for (const Keyword &k : KEYWORDS)
    if (text == k.text) return k.code;
  return 0;
}

// Takes len characters as the token's text.
void take(std::size_t start, std::size_t len) {
  pos = start;
  for (std::size_t i = 0; i < len; i++) next();
  yytext = input.substr(start, len);
  yyleng = static_cast<int>(len);
}

int realToken(std::size_t start, std::size_t len) {
  take(start, len);
  errno = 0;
  yylval.d = std::strtod(yytext.c_str(), nullptr);
  // Beyond the range of doubles the number reads as an infinity, which a
  // formula would take without a word.
  if (std::isinf(yylval.d))
    vyyerror("real number %s is beyond the largest number, about 1.8e308 (inf used)", yytext.c_str());
  // Below the smallest double it reads as 0: a final time or a period
  // written above 0 would be none.
  else if (errno == ERANGE && yylval.d == 0.0)
    vyyerror("real number %s is below the smallest number, about 4.9e-324 (0 used)", yytext.c_str());
  return tFLOAT;
}

int integerToken(std::size_t start, std::size_t len) {
  take(start, len);
  errno = 0;
  long long v = std::strtoll(yytext.c_str(), nullptr, 10);
  if (errno == ERANGE || v > INT_MAX) {
    // A setting of 3000000000 would run with another number: an error of
    // the file, which says how to write the number.
    vyyerror("integer %s is larger than %d, the largest integer (%d used): write a real number "
             "for a larger value (%s.0)",
             yytext.c_str(), INT_MAX, INT_MAX, yytext.c_str());
    v = INT_MAX;
  }
  yylval.i = static_cast<int>(v);
  return tINT;
}

// A number with a Fortran exponent (1.0D+00, 1d-3) is no number of the
// language: it read as a parse error at the D, and 1D-1 as the keyword 1D
// (the value 1) minus 1, a final time of 0 that ran without a word. An error
// of the file that says how to write it; the value meant goes on.
int fortranNumberToken(std::size_t start, std::size_t mantissa, std::size_t exponent) {
  take(start, mantissa + exponent);
  std::string meant = yytext;
  meant[mantissa] = 'e';
  yylval.d = std::strtod(meant.c_str(), nullptr);
  vyyerror("number %s is written with the Fortran exponent letter %c: write %s", yytext.c_str(),
           yytext[mantissa], meant.c_str());
  return tFLOAT;
}

void blockComment() {
  const long opened = yylinenum;
  for (;;) {
    int c = next();
    if (c < 0) break;
    if (c == '\n') {
      yylinenum++;
      continue;
    }
    if (c == '*') {
      int c2 = next();
      if (c2 == '/') return;
      if (c2 < 0) break;
      pos--;  // examined again
      yycolnum--;
    }
  }
  std::fflush(stdout);
  std::fprintf(stderr, "Error: End of file in commented region\n");
  // Where it began: the end of the file says nothing of that.
  std::fprintf(stderr, "Error ('%s' line %ld): the comment opened here by /* is not closed\n", yyname.c_str(),
               opened);
  std::exit(1);
}

void lineComment() {
  for (;;) {
    int c = next();
    if (c < 0) return;  // cut off by the end of input: ends quietly
    if (c == '\n') {
      yylinenum++;
      return;
    }
  }
}

int quotedText() {
  std::string text;
  const long opened = yylinenum;
  for (;;) {
    int c = next();
    if (c < 0) {
      yyunclosedtextline = opened;  // the parse error at the end names it
      break;
    }
    if (c == '"') break;
    if (c == '\n') {
      yycolnum = 0;
      yylinenum++;
      continue;
    }
    text.push_back(static_cast<char>(c));
  }
  yylval.c = strsave(text.c_str());
  return tBIGSTR;
}

}  // namespace

char *strsave(const char *text) {
  std::size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(Malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

const char *Lexer_KeywordInOtherCase(const char *name) {
  if (!name) return nullptr;
  for (const Keyword &k : KEYWORDS)
    if (strcasecmp(name, k.text) == 0 && std::strcmp(name, k.text) != 0) return k.text;
  return nullptr;
}

void Lexer_Restart() {
  loaded = false;
  fromText = false;
  input.clear();
  pos = 0;
  yylinenum = 0;
  yyunclosedtextline = -1;
  yycolnum = 0;
  yytext.clear();
  yyleng = 0;
}

void Lexer_SetString(const std::string &text) {
  Lexer_Restart();
  input = text;
  fromText = true;
}

int yywrap() { return 1; }

int yyinput() {
  load();
  return next();
}

int yylex() {
  load();
  for (;;) {
    std::size_t start = pos;
    int c = at(start);
    if (c >= 0 && isBinaryByte(c)) {
      // Reported as an error of the file; the parse ends here.
      vyyerror("binary data in the input file (a byte 0x%02x): not a parameter file", c);
      pos = input.size();
      c = -1;
    }
    if (c < 0) {
      yywrap();
      yyincludenum = 0;
      yytext.clear();
      yyleng = 0;
      return 0;
    }
    int c1 = at(start + 1);
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\f':
        next();
        continue;
      case '\n':
        next();
        yylinenum++;
        yycolnum = 0;
        continue;
      case ';':
        take(start, 1);
        return tEND;
      case '/':
        if (c1 == '*') {
          take(start, 2);
          blockComment();
          continue;
        }
        if (c1 == '/') {
          take(start, 2);
          lineComment();
          continue;
        }
        if (c1 == '\\') {
          take(start, 2);
          return tCROSSPRODUCT;
        }
        take(start, 1);
        return '/';
      case '"':
        take(start, 1);
        return quotedText();
      case '=':
        take(start, c1 == '=' ? 2 : 1);
        return c1 == '=' ? tEQUAL : tDEF;
      case '*':
        take(start, c1 == '^' ? 2 : 1);
        return c1 == '^' ? tCROSSPRODUCT : '*';
      case '|':
        take(start, c1 == '|' ? 2 : 1);
        return c1 == '|' ? tOR : '|';
      case '&':
        take(start, c1 == '&' ? 2 : 1);
        return c1 == '&' ? tAND : '&';
      case '!':
        take(start, c1 == '=' ? 2 : 1);
        return c1 == '=' ? tNOTEQUAL : '!';
      case '~':
        take(start, c1 == '=' ? 2 : 1);
        return c1 == '=' ? tAPPROXEQUAL : '~';
      case '<':
        if (c1 == '=' || c1 == '<') {
          take(start, 2);
          return c1 == '=' ? tLESSOREQUAL : tSHIFTLEFT;
        }
        take(start, 1);
        return '<';
      case '>':
        if (c1 == '=' || c1 == '>') {
          take(start, 2);
          return c1 == '=' ? tGREATEROREQUAL : tSHIFTRIGHT;
        }
        take(start, 1);
        return '>';
      case ':':
        take(start, 1);
        return tDOTS;
      case '#':
        if (c1 == '#') {
          take(start, 2);
          return tDOUBLEHASH;
        }
        if (input.compare(start, 8, "#include") == 0) {
          take(start, 8);
          return tInclude;
        }
        take(start, 1);
        return '#';
      default:
        break;
    }
    if (isDigit(c)) {
      std::size_t n = digitsFrom(start);
      std::size_t len = n;
      if (at(start + n) == '.') len += 1 + digitsFrom(start + n + 1);
      if (std::size_t d = fortranExponentAt(start + len)) return fortranNumberToken(start, len, d);
      if (c <= '3' && c1 == 'D') {
        take(start, 2);
        return t0D + (c - '0');
      }
      if (at(start + n) == '.') {
        len += exponentAt(start + len);
        return realToken(start, len);
      }
      std::size_t e = exponentAt(start + n);
      if (e) return realToken(start, n + e);
      return integerToken(start, n);
    }
    if (isLetter(c) || c == '_' || c == '.') {
      std::size_t idLen = 0;
      while (isIdentChar(at(start + idLen))) idLen++;
      if (c == '.') {
        std::size_t rangeLen = input.compare(start, 3, "...") == 0 ? 3 : 0;
        std::size_t realLen = 0;
        std::size_t d = digitsFrom(start + 1);
        if (d) {
          // Longer than the identifier it begins (.5D3 is one).
          if (std::size_t f = fortranExponentAt(start + 1 + d); f && 1 + d + f > idLen)
            return fortranNumberToken(start, 1 + d, f);
          realLen = 1 + d + exponentAt(start + 1 + d);
        }
        if (rangeLen >= realLen && rangeLen >= idLen && rangeLen > 0) {
          take(start, 3);
          return tDOTS;
        }
        if (realLen > 0 && realLen >= idLen) return realToken(start, realLen);
      }
      take(start, idLen);
      int code = keywordCode(yytext);
      if (code) return code;
      yylval.c = strsave(yytext.c_str());
      return tSTRING;
    }
    // Any other character is its own token; a character of several bytes
    // (UTF-8: a typographic quote, a non-breaking space) is taken whole, so
    // that a parse error names it rather than its first byte.
    std::size_t len = 1;
    if (c >= 0xC0)
      while (len < 4 && at(start + len) >= 0x80 && at(start + len) < 0xC0) len++;
    take(start, len);
    return c;
  }
}
