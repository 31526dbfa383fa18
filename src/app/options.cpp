/*
 * Turns the environment and the command line into one Options value, or into a one-line Dutch
 * message. read_options starts from defaults, lets read_environment fill in what is set, then lets
 * read_line overwrite that from argv, which is how the command line wins. Each step stops at its
 * first error, and the hint to --help is added in one place. Nothing takes effect until
 * apply_options passes the mouse and sound choices on; the other fields are left for the caller to
 * act on.
 */
#include "app/options.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>

#include "input/pointer.h"
#include "scores/score_table.h"
#include "screen/screen_layout.h"

namespace vornakel {

namespace {

// The short options are their own ids; the long-only ones come after every byte.
enum OptionId {
  // Counting on from 256 makes option_samen 263, so no long-only id can equal a letter such as 'l'
  // (108) or the '?' that getopt_long answers for an error.
  option_muis = 256,
  option_geluid,
  option_kijk,
  option_controleer,
  option_geen_opname,
  option_wereld,
  option_stuur,
  option_samen
};

// The colon after l says that it takes a value. This string and the table below must agree on the
// four letters and on which of them take one.
constexpr char short_options[] = "hVsl:";
// With a null flag pointer getopt_long returns the last field of the row, which is what the switch
// in read_line tests. The row of zeros ends the table and must stay last.
constexpr option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"scores", no_argument, nullptr, 's'},
    {"level", required_argument, nullptr, 'l'},
    {"muis", no_argument, nullptr, option_muis},
    {"geluid", required_argument, nullptr, option_geluid},
    {"kijk", required_argument, nullptr, option_kijk},
    {"controleer", required_argument, nullptr, option_controleer},
    {"geen-opname", no_argument, nullptr, option_geen_opname},
    {"wereld", required_argument, nullptr, option_wereld},
    {"stuur", required_argument, nullptr, option_stuur},
    {"samen", required_argument, nullptr, option_samen},
    {nullptr, 0, nullptr, 0},
};

constexpr char help_hint[] = " (zie vornakel --help)";

// The usage text but its last line, which names this build's table.
constexpr char usage_head[] =
    "Gebruik: vornakel [OPTIE]...\n"
    "Vallende blokken in de terminal: schuif en draai de stukken tot rijen vol zijn;\n"
    "volle rijen verdwijnen. Na elk spel de tabel van de beste twintig spelers.\n"
    "Toetsen: pijl links en rechts schuiven, Enter draait, pijl omlaag laat vallen,\n"
    "  F9 random aan/uit, F10 geluid aan/uit, P pauze, Escape stopt.\n"
    "\n"
    "Opties:\n"
    "  -h, --help          deze tekst tonen; -V, --version de versie\n"
    "  -s, --scores        de scoretabel als tekst tonen, zonder te spelen\n"
    "  -l, --level N       nivo N (0..9) aanbieden bij de eerste vraag naar het nivo\n"
    "      --muis          met de muis spelen, waar de terminal die meldt\n"
    "      --geluid=SOORT  toon (geluidskaart, anders de bel), bel of uit; standaard\n"
    "                      toon, over SSH de bel, op de Linux-console haar eigen toon\n"
    "      --kijk/--controleer BESTAND  een opname afspelen/narekenen; --geen-opname\n"
    "      --wereld URL    elk spel naar de wereldtabel; --scores/--stuur BESTAND\n"
    "      --samen URL/KAMER  samen spelen; --kijk URL/KAMER/NAAM: meekijken\n"
    "Omgeving:\n"
    "  SCHERM              de maat voor de indeling, bv. \"C 25 40\" (rijen, kolommen)\n"
    "  ESCDELAY            ms die een losse Escape op de rest van een toets wacht\n"
    "  VORNAKEL_TOP        het pad van de scoretabel\n"
    "  VORNAKEL_MUIS=1     als --muis; VORNAKEL_GELUID/_WERELD als --geluid/--wereld\n"
    "Opnamen: ~/.local/state/vornakel/laatste.opname en beste.opname (XDG_STATE_HOME)\n"
    "Venster: minstens 40 x 18 (kolommen x rijen); brede indeling vanaf 80 kolommen.\n";
// The usage names the smallest window that the game lays out.
static_assert(min_window_cols == 40 && min_window_rows == 18);

// Where this build keeps the table when VORNAKEL_TOP is not set.
std::string default_table_words() {
  // The path comes from a build macro. Three cases: an empty one gives the base name with .top in
  // the current folder, one starting with a slash is shown as it is, and a relative one gets the
  // words for the current folder added.
  const std::string path = VORNAKEL_DEFAULT_TOP;
  if (path.empty()) return std::string(score_base_name) + ".top in de huidige map";
  return path[0] == '/' ? path : path + " in de huidige map";
}

// Shared by VORNAKEL_GELUID and --geluid, so both know the same words. The match is exact,
// capitals included, and an unknown word leaves choice as it was. No word gives
// SoundChoice::usual: that stays only when neither source names a sound.
bool sound_choice_from(const char* text, SoundChoice& choice) {
  if (std::strcmp(text, "toon") == 0) {
    choice = SoundChoice::tone;
  } else if (std::strcmp(text, "bel") == 0) {
    choice = SoundChoice::bell;
  } else if (std::strcmp(text, "uit") == 0) {
    choice = SoundChoice::off;
  } else {
    return false;
  }
  return true;
}

// The environment first: an empty variable counts as not set.
bool read_environment(Options& options, std::string& message) {
  const char* mouse = std::getenv("VORNAKEL_MUIS");
  if (mouse != nullptr && *mouse != '\0') {
    if (std::strcmp(mouse, "1") == 0) {
      options.mouse = true;
    } else if (std::strcmp(mouse, "0") == 0) {
      // An explicit 0 is accepted as well as 1; a later --muis still turns the mouse on.
      options.mouse = false;
    } else {
      message = std::string("VORNAKEL_MUIS moet 0 of 1 zijn, niet '") + mouse + "'";
      return false;
    }
  }
  const char* record = std::getenv("VORNAKEL_OPNAME");
  if (record != nullptr && *record != '\0') {
    if (std::strcmp(record, "0") != 0 && std::strcmp(record, "1") != 0) {
      message = std::string("VORNAKEL_OPNAME moet 0 of 1 zijn, niet '") + record + "'";
      return false;
    }
    // The check above left only "0" or "1", so the first character decides.
    options.record = record[0] == '1';
  }
  const char* world = std::getenv("VORNAKEL_WERELD");
  // Only stored here. Its scheme is checked at the end of read_line, so a wrong address in the
  // environment does no harm when --wereld replaces it.
  if (world != nullptr && *world != '\0') options.world_url = world;
  const char* sound = std::getenv("VORNAKEL_GELUID");
  // The last test also does the work: it writes options.sound when the word is known, and runs
  // only for a variable that is set and not empty.
  if (sound != nullptr && *sound != '\0' && !sound_choice_from(sound, options.sound)) {
    message = std::string("VORNAKEL_GELUID moet toon, bel of uit zijn, niet '") + sound + "'";
    return false;
  }
  return true;
}

// Options are applied in the order given, so the last one wins: "-s -h" shows the help, and
// "--kijk a --stuur b" sends b. Checks that involve more than one option wait until the loop is
// done.
bool read_line(int argc, char* argv[], Options& options, std::string& message) {
  // getopt_long's own messages are in English: ours are said instead.
  opterr = 0;
  optind = 0;  // a fresh scan, also when called more than once
  for (;;) {
    const int id = getopt_long(argc, argv, short_options, long_options, nullptr);
    if (id == -1) break;
    switch (id) {
      case 'h':
        options.action = Action::help;
        break;
      case 'V':
        options.action = Action::version;
        break;
      case 's':
        options.action = Action::scores;
        break;
      case 'l':
        // Exactly one digit passes. "7" does; "12" fails on its second character; an empty value
        // fails the first test, as its closing zero is below '0', so the character after it is
        // never read.
        if (optarg[0] < '0' || optarg[0] > '9' || optarg[1] != '\0') {
          message = std::string("--level kent de nivo's 0 tot 9, niet '") + optarg + "'";
          return false;
        }
        options.first_level = optarg[0];
        break;
      case option_muis:
        options.mouse = true;
        break;
      case option_geluid:
        if (!sound_choice_from(optarg, options.sound)) {
          message = std::string("--geluid kent toon, bel en uit, niet '") + optarg + "'";
          return false;
        }
        break;
      case option_kijk:
      case option_controleer:
        // Both options take a replay and share this branch; the id tells watching from checking.
        options.action = id == option_kijk ? Action::watch : Action::check;
        options.replay_file = optarg;
        break;
      case option_geen_opname:
        options.record = false;
        break;
      case option_wereld:
        options.world_url = optarg;
        break;
      case option_stuur:
        options.action = Action::send;
        options.replay_file = optarg;
        break;
      case option_samen:
        options.room_url = optarg;
        break;
      default: {
        // The bounds keep the index within argv; "?" is shown when there is no word to name.
        const char* given = optind > 0 && optind <= argc ? argv[optind - 1] : "?";
        // For a known option that lacks its value, or got one it does not take, getopt_long leaves
        // that option's id in optopt. An unknown long option matches none of these ids and ends in
        // the last else.
        if (optopt == option_kijk || optopt == option_controleer)
          message = std::string(optopt == option_kijk ? "--kijk" : "--controleer") +
                    " vraagt om het bestand van een opname";
        else if (optopt == option_wereld)
          message = "--wereld vraagt om het adres van een wereldtabel";
        else if (optopt == option_samen)
          message = "--samen vraagt om het adres van een kamer (http://SERVER/KAMER)";
        else if (optopt == option_stuur)
          message = "--stuur vraagt om het bestand van een opname";
        else if (optopt == option_geen_opname)
          message = std::string("--geen-opname neemt geen waarde: '") + given + "'";
        else if (optopt == option_geluid)
          message = "--geluid vraagt om toon, bel of uit";
        else if (optopt == 'l')
          message = "--level vraagt om een nivo van 0 tot 9";
        else if (optopt == option_muis)
          message = std::string("--muis neemt geen waarde: '") + given + "'";
        else
          message = std::string("onbekende optie '") + given + "'";
        return false;
      }
    }
  }
  // The scan leaves optind at the first word that is no option. The program takes none, so a stray
  // word is an error rather than being ignored.
  if (optind < argc) {
    message = std::string("onverwacht argument '") + argv[optind] + "'";
    return false;
  }
  // Tested after the loop so that --stuur and --wereld may come in either order, and an address
  // from the environment counts too.
  if (options.action == Action::send && options.world_url.empty()) {
    message = "--stuur vraagt ook om --wereld URL (of VORNAKEL_WERELD)";
    return false;
  }
  if (!options.world_url.empty() && options.world_url.rfind("http://", 0) != 0 &&
      options.world_url.rfind("https://", 0) != 0) {
    message = "--wereld vraagt om een adres dat met http:// of https:// begint";
    return false;
  }
  return true;
}

}  // namespace

// The table's place differs per build, so this last line is put together at run time.
std::string usage_text() {
  return std::string(usage_head) + "Scoretabel: " + default_table_words() +
         " (of VORNAKEL_TOP), 682 bytes.\n";
}

std::string version_line() { return std::string("vornakel 1.1 (bouw ") + VORNAKEL_BUILD + ")"; }

// The environment is read first and its error ends the reading: with VORNAKEL_MUIS=2 even --help
// gives the message. On failure options may be partly filled and should not be used. Both readers
// assign message rather than add to it, so the hint follows fresh text; on success message is left
// alone.
bool read_options(int argc, char* argv[], Options& options, std::string& message) {
  options = Options{};
  if (read_environment(options, message) && read_line(argc, argv, options, message)) return true;
  message += help_hint;
  return false;
}

void apply_options(const Options& options) {
  // Without the mouse option the pointer gets no device at all.
  set_pointer_device(options.mouse ? &console_pointer() : nullptr);
  // The sound card is opened at the first beep: a game that never beeps never opens it.
  set_sound_choice(options.sound);
}

}  // namespace vornakel
