#include "installer/dialogue/installer.h"

#include <algorithm>

namespace vaq {
namespace {

constexpr const char* kEnter = "\r";
constexpr const char* kEsc = "\x1b";

const char* YesNo(int value) { return value != 0 ? "YES" : "NO"; }

// The dialogue shows only the first character of a drive text.
Text FirstCharacter(const Text& drive) { return drive.substr(0, 1); }

}  // namespace

Installer::Installer(Console& console, DiskFile& files, TunePlayer& player, char current_drive)
    : console_(console), files_(files), player_(player), current_drive_(current_drive) {
  console_.SetBreakHandler([this] {
    break_stopped_tune_ = player_.BusyUntil() > console_.GetClock().Now();
    player_.Stop();
  });
  player_.SetWaitHook([this] { console_.Present(); });
}

InstallEnding Installer::Run() {
  try {
    return RunDialogue();
  } catch (const ProgramEndRequested&) {
    // Ended at once from any prompt or wait: a file that a failed attempt
    // left open is dropped, so the earlier settings file stays as it was.
    files_.AbandonAllFiles();
    return InstallEnding::kLeftAtNotice;
  }
}

int Installer::ExitStatus(InstallEnding ending) {
  switch (ending) {
    case InstallEnding::kDone:
      return 0;
    case InstallEnding::kNotDone:
    case InstallEnding::kLeftAtNotice:
      return 1;
    case InstallEnding::kDiskProblem:
      return 2;
  }
  return 1;
}

InstallEnding Installer::RunDialogue() {
  try {
    console_.HideKeyLine();
    console_.ClearScreen();
    state_.settings = ReadSettings(files_, trap_);
    DrawLegend();
    AskQuestions();
  } catch (const Quit&) {
    // A settings file a failed read left open is closed; nothing is written.
    files_.AbandonAllFiles();
    return InstallEnding::kNotDone;
  }
  if (!WriteUnderFailureHandling()) return InstallEnding::kDiskProblem;
  console_.TabTo(31);
  console_.PrintLine("INSTALLATION DONE!");
  player_.PlayTune(kDoneTune);
  ClosingPause();
  return InstallEnding::kDone;
}

void Installer::Write(int row, int column, std::string_view text) {
  console_.Locate(row, column);
  console_.PrintText(text);
}

void Installer::DrawLegend() {
  console_.SetColors(0, 7);
  Write(1, 21, " INSTALL PROGRAM FOR IBM PC OR PC/XT ");
  console_.SetColors(7, 0);
  Write(4, 3, "ANSWER THE FOLLOWING QUESTIONS BY PRESSING");
  console_.SetColors(15, 0);
  Write(4, 45, "  Y  ");
  console_.SetColors(7, 0);
  Write(4, 50, "FOR YES,");
  console_.SetColors(15, 0);
  Write(4, 58, "  N  ");
  console_.SetColors(7, 0);
  Write(4, 63, "FOR NO,");
  console_.SetColors(15, 0);
  Write(5, 3, "ENTER  ");
  console_.SetColors(7, 0);
  Write(5, 10, "TO ACCEPT THE DEFAULT, OR");
  console_.SetColors(15, 0);
  Write(5, 35, "  ESC  ");
  console_.SetColors(7, 0);
  Write(5, 42, "TO QUIT WITHOUT INSTALLING");
  Write(7, 50, "DEFAULT   YOUR ANSWER");
}

void Installer::AskQuestions() {
  InstallSettings& settings = state_.settings;

  Write(8, 3, "Does your system use a black & white monitor?");
  state_.answer = settings.display >= 0 ? -1 : 0;
  state_.answer = AskYesNo(state_.answer);
  state_.monitorAnswer = state_.answer != 0 ? 1 : -1;

  Write(9, 3, "Is the line below legible?");
  console_.Locate(10, 5);
  console_.SetColors(2, 0);
  console_.PrintText("To be, ");
  console_.SetColors(3, 0);
  console_.PrintText("or not to be, ");
  console_.SetColors(4, 0);
  console_.PrintText("that is the ");
  console_.SetColors(6, 0);
  console_.PrintText("question");
  console_.SetColors(7, 0);
  console_.Locate(9, 3);
  // Yes unless display is 0: the negated absolute value as a truth value,
  // without the overflow that negating -32768 would give.
  state_.answer = settings.display != 0 ? -1 : 0;
  state_.answer = AskYesNo(state_.answer);
  settings.display = state_.answer != 0 ? state_.monitorAnswer : 0;

  AskHardDisk();

  state_.questionRow = console_.CursorRow() + 1;
  Write(state_.questionRow, 3, "Do you want the program tones normally on?");
  state_.answer = settings.tones;
  state_.answer = AskYesNo(state_.answer);
  settings.tones = state_.answer;

  state_.questionRow += 1;
  Write(state_.questionRow, 3, "The program & help files will be stored on");
  Write(state_.questionRow + 1, 5, "drive " + FirstCharacter(settings.programDrive) + ", ok?");
  console_.Locate(state_.questionRow, 3);
  state_.answer = AskYesNo(-1);
  state_.questionRow += 1;
  if (state_.answer == 0) settings.programDrive = AskDrive();

  state_.questionRow += 1;
  Write(state_.questionRow, 3,
        "The data files will be stored on drive " + FirstCharacter(settings.dataDrive) + ", ok?");
  state_.answer = AskYesNo(-1);
  if (state_.answer == 0) settings.dataDrive = AskDrive();

  console_.PrintLine();
  console_.PrintLine();
}

void Installer::AskHardDisk() {
  InstallSettings& settings = state_.settings;
  Write(11, 3, "Does your system have a hard disk?");
  // Texts compare byte by byte as unsigned codes, as std::string does.
  const Text first_hard_disk = "C:";
  state_.hardDiskDefault =
      (settings.programDrive >= first_hard_disk || settings.dataDrive >= first_hard_disk) ? -1 : 0;
  state_.answer = AskYesNo(state_.hardDiskDefault);

  const Text current{current_drive_, ':'};
  const Text hard_disk = current >= first_hard_disk ? current : first_hard_disk;
  if (state_.answer == 0) {
    settings.programDrive = "A:";
    settings.dataDrive = "B:";
  } else if (state_.hardDiskDefault == 0) {
    settings.programDrive = hard_disk;
    settings.dataDrive = hard_disk;
  }
}

int Installer::AskYesNo(int default_answer) {
  const int row = console_.CursorRow();
  Write(row, 52, YesNo(default_answer));
  player_.PlayTune(kClickTune);
  console_.SetColors(31, 0);
  Write(row, 65, "?");
  console_.SetColors(7, 0);

  int value = default_answer;
  for (;;) {
    const Text key = ReadKey();
    if (key == "Y" || key == "y") {
      value = -1;
      break;
    }
    if (key == "N" || key == "n") {
      value = 0;
      break;
    }
    if (key == kEsc) QuitNotDone();
    if (key == kEnter) break;
    // Any other key, extended keys included, is ignored.
  }
  Write(row, 64, YesNo(value));
  return value;
}

Text Installer::AskDrive() {
  state_.questionRow += 1;
  const int row = state_.questionRow;
  Write(row, 5, "Enter correct drive name (e.g. A for drive A): ");
  player_.PlayTune(kClickTune);
  console_.SetColors(31, 0);
  Write(row, 65, "?");
  console_.SetColors(7, 0);

  for (;;) {
    Text key = ReadKey();
    if (key == kEsc) QuitNotDone();
    if (key.size() == 1 && static_cast<unsigned char>(key[0]) > 'Z') {
      key[0] = static_cast<char>(static_cast<unsigned char>(key[0]) - 32);
    }
    // Only the letters A to N: extended keys (code 0 first), digits, Enter,
    // Space and the letters after N are refused.
    if (key.size() != 1 || key < "A" || key > "N") continue;
    Write(row, 65, key);
    return key + ":";
  }
}

Text Installer::ReadKey() {
  do {
    state_.key = console_.PollKey();
  } while (state_.key.empty());
  return state_.key;
}

void Installer::QuitNotDone() {
  console_.PrintLine();
  console_.PrintLine();
  console_.PrintLine();
  console_.TabTo(29);
  console_.PrintLine("INSTALLATION NOT DONE!");
  player_.PlayTune(kFailureTune);
  ClosingPause();
  throw Quit{};
}

bool Installer::WriteUnderFailureHandling() {
  for (;;) {
    if (RunUnderTrap(
            trap_, [&] { WriteSettings(files_, state_.settings); },
            [&](int number) { state_.errorNumber = number; })) {
      return true;
    }
    trap_.ResumeAt();
    state_.messageRow = console_.CursorRow();
    // Drop what the failed attempt left open, so the earlier file stays.
    files_.AbandonAllFiles();

    if (state_.errorNumber != kDiskWriteProtect) {
      EndWithDiskProblem();
      return false;
    }
    if (!ShowWriteProtectAndWait()) {
      EndWithDiskProblem();
      return false;
    }
  }
}

void Installer::EndWithDiskProblem() {
  console_.Locate(state_.messageRow, 19);
  console_.PrintLine("INSTALLATION NOT DONE - PROBLEM WITH DISK!");
  player_.PlayTune(kFailureTune);
  ClosingPause();
}

bool Installer::ShowWriteProtectAndWait() {
  const int row = state_.messageRow;
  console_.Locate(row, 9);
  console_.PrintLine("REMOVE DISK FROM DRIVE AND REMOVE WRITE-PROTECT TAB FROM DISK.");
  console_.Locate(row + 1, 25);
  console_.PrintText("RE-INSERT DISK AND PRESS ");
  console_.SetColors(15, 0);
  console_.PrintText("ENTER");
  console_.SetColors(7, 0);
  console_.PrintLine("!");
  player_.PlayTune(kFailureTune);

  // Only Enter starts the next attempt; Esc and every other key do nothing.
  // Ctrl-Break silences the tune; pressed while no tune plays, it gives up
  // (a refusal the user cannot remove would otherwise hold the wait for ever).
  bool retry = true;
  for (;;) {
    const Text key = ReadKey();
    if (key == kEnter) break;
    if (key == "\x03" && !break_stopped_tune_) {
      retry = false;
      break;
    }
  }

  const Text blanks(79, ' ');
  Write(row, 1, blanks);
  Write(row + 1, 1, blanks);
  console_.Locate(row, 1);
  return retry;
}

void Installer::ClosingPause() {
  // Show the last message, then let the tune just started play to its end;
  // Ctrl-Break silences it and so ends the pause.
  Clock& clock = console_.GetClock();
  const MonoTime now = clock.Now();
  const MonoTime until = std::min(player_.BusyUntil(), now + kLongestPause);
  console_.Present();
  if (until > now) {
    console_.SleepUntil(until, [this, &clock] { return player_.BusyUntil() > clock.Now(); });
  }
}

}  // namespace vaq
