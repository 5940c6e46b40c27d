// The install program: six questions on one screen, defaults from the
// settings file, the drive entry, and the writing of INSTALL.INS with its
// write-protect retry.
#pragma once

#include "installer/settings/settings.h"
#include "services/console/console.h"
#include "services/errors/error_trap.h"
#include "services/files/disk_file.h"
#include "services/text/text.h"
#include "services/tunes/tune_player.h"

namespace vaq {

// The program's state for the whole run.
struct InstallerState {
  InstallSettings settings;  // programDrive, dataDrive, tones, display
  int answer = 0;            // the answer of the question being asked
  int monitorAnswer = 0;     // 1 black & white monitor, -1 not
  int hardDiskDefault = 0;   // the default offered for the hard-disk question
  int questionRow = 0;       // row counter of the lower half of the screen
  int errorNumber = 0;       // the number of a write failure
  int messageRow = 0;        // the row of the write-protect instructions
  Text key;                  // the last key read
};

// How the run ended.
enum class InstallEnding {
  kDone,          // "INSTALLATION DONE!": the settings were written
  kNotDone,       // "INSTALLATION NOT DONE!": Esc at a prompt
  kDiskProblem,   // "INSTALLATION NOT DONE - PROBLEM WITH DISK!"
  kLeftAtNotice,  // Esc at the too-small notice: ended at once, nothing written
};

class Installer {
 public:
  // The click, done and failure tunes.
  static constexpr const char* kClickTune = "mbo3g32";
  static constexpr const char* kDoneTune = "mbo3g16.g32g16o4c8";
  static constexpr const char* kFailureTune = "mbo3g16o0g16o3g16o0g16";
  // The closing pause lasts until the last tune has finished, never longer.
  static constexpr Nanos kLongestPause = std::chrono::seconds(3);

  // current_drive: the letter of the current drive (the hard-disk rule).
  // The installer hands Ctrl-Break to the player (it stops a tune) and has
  // the player show the screen before it waits.
  Installer(Console& console, DiskFile& files, TunePlayer& player, char current_drive);

  // Runs the whole dialogue, up to and including the closing pause. The
  // screen is left as it stands; no output file is left open. The caller
  // ends the program.
  InstallEnding Run();
  // The exit status for an ending: 0 done, 1 not done (Esc), 2 disk problem.
  static int ExitStatus(InstallEnding ending);

  const InstallerState& State() const { return state_; }

 private:
  struct Quit {};  // thrown by QuitNotDone to leave the dialogue

  InstallEnding RunDialogue();
  void DrawLegend();
  void AskQuestions();
  void AskHardDisk();
  bool WriteUnderFailureHandling();
  // False when the user gave up: Ctrl-Break while no tune played.
  bool ShowWriteProtectAndWait();
  void EndWithDiskProblem();
  int AskYesNo(int default_answer);
  Text AskDrive();
  Text ReadKey();
  [[noreturn]] void QuitNotDone();
  void ClosingPause();
  void Write(int row, int column, std::string_view text);

  Console& console_;
  DiskFile& files_;
  TunePlayer& player_;
  char current_drive_;
  ErrorTrap trap_;
  InstallerState state_;
  bool break_stopped_tune_ = false;  // the last Ctrl-Break silenced a tune
};

}  // namespace vaq
