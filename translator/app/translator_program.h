// The vaqdif program: start-up, the explanation page, the directory page, the
// translation of the chosen file and its report, and the quit confirmation.
#pragma once

#include <string_view>

#include "services/console/console.h"
#include "services/files/disk_file.h"
#include "services/text/text.h"
#include "services/tunes/tune_player.h"
#include "translator/app/translator_state.h"
#include "translator/chooser/name_table.h"
#include "translator/frame/frame.h"

namespace vaq {

inline constexpr std::string_view kProgramTitle = "VAQ TO DIF DATA TRANSLATOR - VERSION 1.0";
inline constexpr std::string_view kSuccessTune = "MBO3G16.G32G16O4C8";
inline constexpr std::string_view kFailureTune = "MBO3G16O0G16O3G16O0G16";
inline constexpr std::string_view kFarewellTune = "T140 MS O3 G8 D16 D16 E8 D4 P16 F#8  G4";

// Everything the program keeps for the whole run, under its own names.
struct ProgramState : TranslatorState, ChooserState {
  Text PageLabel;
  Text EnterText;
  Text EscText;
};

class TranslatorProgram {
 public:
  // The data files are listed in the directory of `files`. The program
  // hands Ctrl-Break to the player (it stops a tune) and has the player
  // show the screen before it waits.
  TranslatorProgram(Console& console, DiskFile& files, TunePlayer& player);

  // Runs from start-up to one of the two exits, then ends the program
  // (files closed, tune stopped, terminal handed back). Returns the exit
  // status: 0, or 1 after a fatal error, which is shown on the screen.
  int Run();

  const ProgramState& State() const { return state_; }
  // The frame holds the clearing rectangle and the key table.
  const Frame& GetFrame() const { return frame_; }

  // Waits until the seconds of the time of day have moved on by n (0 to 59),
  // which takes between n - 1 and n seconds.
  void WaitSeconds(int n);

 private:
  enum class Next { kExplanationPage, kDirectoryPage, kGrid, kResultPage, kQuit };

  void StartUp();
  void RunPages();
  Next ExplanationPage();
  Next DirectoryPage(bool show_page);
  void TranslateAndReport();
  Next ResultPage();
  // True when the user confirms with Enter, false after Esc.
  bool ConfirmQuit();
  void NoDataFilesExit();
  void QuitExit();
  void EndProgram();

  void ShowPrompt(int row);
  void ErasePrompt(int row);
  void WriteAt(int row, int column, std::string_view text, int foreground, int background);
  KeyCommand ReadCommand();
  void PlayTune(std::string_view tune);

  Console& console_;
  DiskFile& files_;
  TunePlayer& player_;
  Frame frame_;
  ProgramState state_;
};

}  // namespace vaq
