/*
 * Holds the help texts of the msgarea tool and its two ways of reporting an error. Synopsis and
 * HelpText hand out string literals, while CommandHelp puts the help of one command together from
 * a table. A command such as show ends its error paths by returning what UsageError or Failure
 * returns. The option descriptions stand both in HelpText and in CommandHelp's table with nothing
 * tying them together, so a changed option has to be edited in each, and in Synopsis where its
 * usage line changes.
 */
#include <cstdio>
#include <string>

#include "tools/commands.h"

namespace tools {

// The literal lives as long as the program, so the caller must not free it. Later commands are
// indented by seven blanks, the width of "usage: ", to stand under the first.
const char* Synopsis() {
  return "usage: msgarea post DIR [options] < body\n"
         "       msgarea show DIR NUMBER [--width W] [--kludges] [--json]\n"
         "       msgarea list DIR [--tsv | --json]\n"
         "       msgarea count DIR\n"
         "       msgarea find DIR NAME [NAME2]\n"
         "       msgarea lastread DIR USER [NUMBER]\n"
         "       msgarea purge DIR (--keep N | --older-than DAYS)\n"
         "                     [--keep-unread] [--dry-run]\n"
         "       msgarea pack DIR [--dry-run]\n"
         "       msgarea --help | --version\n";
}

// The closing line promises exit statuses 0, 1 and 2 to scripts, so it has to agree with kExitOk,
// kExitFailed and kExitUsage.
const char* HelpText() {
  return "Reads and writes a directory of *.MSG stored messages.\n"
         "\n"
         "Commands:\n"
         "  post      write the body read from stdin as a new message; prints its number\n"
         "  show      print one message: header lines, a blank line, the text\n"
         "  list      every message in number order (--tsv: tab-separated, no header;\n"
         "            --json: one JSON object per message and line)\n"
         "  count     the number of message files\n"
         "  find      numbers of the unreceived messages to NAME or NAME2\n"
         "  lastread  the last-read number of USER; with NUMBER, store it first\n"
         "  purge     erase the oldest messages beyond N, or those older than DAYS\n"
         "  pack      renumber the messages 2, 3, ... with their links and last-read\n"
         "            numbers\n"
         "\n"
         "post options:\n"
         "  --from NAME  --to NAME  --subject TEXT\n"
         "  --date MM-DD-YY  --time HH:MM[:SS]     (default: now)\n"
         "  --cost N  --reply-to N                 (0-65535)\n"
         "  --dest ADDR  --orig ADDR               (zone:net/node[.point])\n"
         "  --private --crash --received --sent --file-attached --kill-sent --local\n"
         "  --file-request --receipt-request --is-receipt --audit-request\n"
         "\n"
         "purge options:\n"
         "  --keep N           keep the N highest-numbered messages, erase the older\n"
         "  --older-than DAYS  erase the messages written more than DAYS days ago\n"
         "  --keep-unread      never erase a message not yet received\n"
         "  --dry-run          print what would be erased, erase nothing\n"
         "\n"
         "pack options:\n"
         "  --dry-run    print each old -> new number, change nothing\n"
         "\n"
         "show options:\n"
         "  --width W    wrap the text at W columns, 1-255 (default 79)\n"
         "  --kludges    also show control lines, with \"@\" for their leading byte 1\n"
         "  --json       the message as one JSON object, its text lines in \"text\"\n"
         "\n"
         "Text is UTF-8 on the terminal and CP437 in the messages; a character\n"
         "without a CP437 form is stored as \"?\".\n"
         "Exit status: 0 success, 1 not found or failed, 2 usage error.\n";
}

// Finds the command by exact, case-sensitive name: "show" has help, "Show" has none. An unknown
// name gives an empty string, which a caller can tell from real help because that starts with
// "usage: ".
std::string CommandHelp(const std::string& command) {
  // One row of the table. No pointer may be null, since the lookup compares, appends or
  // dereferences each of them; a command without options has "" there.
  struct Help {
    const char* name;
    const char* usage;
    const char* what;
    const char* options;
  };
  // Static, so the table is set up once and not on each call. The usage and what texts end without
  // a newline because the loop below adds it, while each options line brings its own. The second
  // usage line of purge carries the indent it needs after "usage: " has been put in front of the
  // first.
  static const Help kHelp[] = {
      {"post", "msgarea post DIR [options] < body",
       "Writes the body read from stdin as a new message; prints its number.",
       "  --from NAME  --to NAME  --subject TEXT\n"
       "  --date MM-DD-YY  --time HH:MM[:SS]     (default: now)\n"
       "  --cost N  --reply-to N                 (0-65535)\n"
       "  --dest ADDR  --orig ADDR               (zone:net/node[.point])\n"
       "  --private --crash --received --sent --file-attached --kill-sent --local\n"
       "  --file-request --receipt-request --is-receipt --audit-request\n"},
      {"show", "msgarea show DIR NUMBER [--width W] [--kludges] [--json]",
       "Prints one message: header lines, a blank line, the text.",
       "  --width W    wrap the text at W columns, 1-255 (default 79)\n"
       "  --kludges    also show control lines, with \"@\" for their leading byte 1\n"
       "  --json       the message as one JSON object, its text lines in \"text\"\n"},
      {"list", "msgarea list DIR [--tsv | --json]", "Every message in number order.",
       "  --tsv        tab-separated, no header\n"
       "  --json       one JSON object per message and line\n"},
      {"count", "msgarea count DIR", "The number of message files.", ""},
      {"find", "msgarea find DIR NAME [NAME2]",
       "Numbers of the unreceived messages to NAME or NAME2; exit 1 when there is none.", ""},
      {"lastread", "msgarea lastread DIR USER [NUMBER]",
       "The last-read number of USER (0-65535); with NUMBER, stores it first.", ""},
      {"purge", "msgarea purge DIR (--keep N | --older-than DAYS)\n"
                "                     [--keep-unread] [--dry-run]",
       "Erases the oldest messages beyond N, or those written more than DAYS days ago;\n"
       "never 1.msg, a read-only message or (--keep-unread) an unreceived one, which\n"
       "stay besides the N, nor by age one whose date cannot be read. Prints each\n"
       "number erased, then how many of how many messages went.",
       "  --keep N           keep the N highest-numbered messages, erase the older\n"
       "  --older-than DAYS  erase the messages written more than DAYS days ago\n"
       "  --keep-unread      never erase a message not yet received\n"
       "  --dry-run          print what would be erased, erase nothing\n"},
      {"pack", "msgarea pack DIR [--dry-run]",
       "Renumbers the messages 2, 3, ... in their order; reply links and last-read\n"
       "numbers follow. Message 1 in any spelling (a tosser's mark), read-only\n"
       "messages, symbolic links and the messages such a link leads to keep their\n"
       "numbers. Names that only scan as a number (007.msg, $A.msg) and whatever is\n"
       "no message (a directory, a FIFO, a broken link) are left alone, and the\n"
       "numbers are planned around them. A journal of an unfinished pack that is\n"
       "damaged or no file stops the pack before anything changes.",
       "  --dry-run    print each old -> new number, change nothing\n"},
  };
  for (const Help& h : kHelp) {
    if (command != h.name) continue;
    // For count this gives "usage: msgarea count DIR", then "The number of message files." on the
    // next line, and nothing more, as its options are empty.
    std::string text = std::string("usage: ") + h.usage + "\n" + h.what + "\n";
    // The leading newline leaves a blank line before the heading, and an empty options text drops
    // the heading as well.
    if (*h.options != '\0') text += std::string("\noptions:\n") + h.options;
    return text;
  }
  return "";
}

// Returns the exit status besides printing, so that a command can report and leave in one return
// statement. The hint at --help is what sets its output apart from Failure's.
int UsageError(const std::string& message) {
  // The message goes in as an argument and not as the format, because it may quote what the user
  // typed: a "%s" in a bad number is printed as it stands.
  std::fprintf(stderr, "msgarea: %s (see msgarea --help)\n", message.c_str());
  return kExitUsage;
}

// For errors met after the arguments were accepted, such as an area that does not open; the usage
// hint would not help there.
int Failure(const std::string& message) {
  std::fprintf(stderr, "msgarea: %s\n", message.c_str());
  return kExitFailed;
}

}  // namespace tools
