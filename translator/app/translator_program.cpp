#include "translator/app/translator_program.h"

#include <chrono>

#include "services/errors/errors.h"
#include "services/platform/drive.h"
#include "translator/chooser/chooser.h"
#include "translator/names/normalise_name.h"

namespace vaq {
namespace {

constexpr int kPromptColumn = 28;
constexpr std::string_view kPrompt = " PRESS ENTER TO CONTINUE ";
constexpr std::string_view kQuitBye = " Quit/bye ";

// Start-up writes the byte 4 to I/O port 0xF5. This platform has no such
// port, so the write is a hook that does nothing.
void WritePort(int port, int value) {
  (void)port;
  (void)value;
}

struct PageLine {
  int row;
  std::string_view text;
};

// The explanation page below its title, all at column 3 in 7 on 0 except the
// headings (15 on 0) and the word "enter" of row 17. The double blanks are
// part of the texts.
constexpr PageLine kExplanationLines[] = {
    {8, "This program translates data files generated using the VAQ IBM PC  programs"},
    {9, "(such  as  ZOLVAR and MIRANTH) to the DIF  format  which  is"},
    {10, "readable by many popular programs (such as Lotus 1-2-3)."},
    {14, "On the following page is a directory of all data files (all files with  the"},
    {16, "name  of  the  data file you wish to translate to the DIF format  (use  the"},
    {18, "data file.   A new file in the DIF format will be created (it will have the"},
    {19, "same name but with the extension \".DIF\")."},
    {21, "DIF is a trademark of Software Arts, Inc."},
    {22, "Lotus and 1-2-3 are trademarks of the Lotus Development Corp."},
};

}  // namespace

TranslatorProgram::TranslatorProgram(Console& console, DiskFile& files, TunePlayer& player)
    : console_(console), files_(files), player_(player), frame_(console) {
  console_.SetBreakHandler([this] { player_.Stop(); });
  player_.SetWaitHook([this] { console_.Present(); });
  // A long translation keeps the terminal served (a resize, for one).
  state_.Progress = [this](long, long) { console_.Present(); };
}

int TranslatorProgram::Run() {
  try {
    console_.StartProgram();
    StartUp();
    if (state_.LastIndex < 0) {
      NoDataFilesExit();
    } else {
      RunPages();
      QuitExit();
    }
    return 0;
  } catch (const RaisedError& error) {
    // A fatal error, or one raised outside a translation where no trap takes
    // it: either ends the program.
    files_.AbandonAllFiles();
    player_.Stop();
    ShowFatalError(console_, error.Number(), error.Line());
    return 1;
  }
}

void TranslatorProgram::StartUp() {
  WritePort(0xF5, 4);
  state_.EnterText = Text(1, '\r');
  state_.EscText = Text(1, '\x1b');
  state_.SelectedIndex = 0;
  state_.DriveLetter = Text(1, CurrentDriveLetter());
  // The frame builds the extended key table when it is made.
  frame_.Rectangle() = ClearingRectangle{};
  LoadLayerNames(state_);
  BuildNameTable(state_, files_.Directory());
}

void TranslatorProgram::RunPages() {
  frame_.DrawFrame();
  Next next = Next::kExplanationPage;
  while (next != Next::kQuit) {
    switch (next) {
      case Next::kExplanationPage:
        next = ExplanationPage();
        break;
      case Next::kDirectoryPage:
        next = DirectoryPage(true);
        break;
      case Next::kGrid:
        next = DirectoryPage(false);
        break;
      case Next::kResultPage:
        next = ResultPage();
        break;
      case Next::kQuit:
        break;
    }
  }
}

TranslatorProgram::Next TranslatorProgram::ExplanationPage() {
  state_.PageLabel = "TITLE";
  state_.MessageText = Text(kProgramTitle);
  frame_.ShowPage(state_.PageLabel, state_.MessageText);
  WriteAt(6, 3, "PURPOSE", 15, 0);
  WriteAt(12, 3, "INSTRUCTIONS", 15, 0);
  for (const PageLine& line : kExplanationLines) WriteAt(line.row, 3, line.text, 7, 0);
  WriteAt(15, 3,
          "extension  \".DF\")  currently on disk drive " + state_.DriveLetter +
              ".   Move the highlight  to  the",
          7, 0);
  WriteAt(17, 3, "arrow   keys to move the window).   Press ", 7, 0);
  console_.SetColors(15, 0);
  console_.PrintText("enter");
  console_.SetColors(7, 0);
  console_.PrintText(" to select  the  highlighted");
  frame_.FlushKeys();
  for (;;) {
    ShowPrompt(23);
    PlayTune(kClickTune);
    for (bool prompt_shown = true; prompt_shown;) {
      KeyCommand command = ReadCommand();
      if (command == 1 || command == kCommandPgDn) return Next::kDirectoryPage;
      if (command == kCommandEsc) {
        ErasePrompt(23);
        if (ConfirmQuit()) return Next::kQuit;
        prompt_shown = false;
      }
    }
  }
}

TranslatorProgram::Next TranslatorProgram::DirectoryPage(bool show_page) {
  Chooser chooser{console_, frame_, player_, state_};
  if (show_page) {
    state_.PageLabel = "DATA FILES";
    state_.MessageText = "DATA FILES ON DISK DRIVE " + state_.DriveLetter;
    frame_.ShowPage(state_.PageLabel, state_.MessageText);
  }
  KeyCommand command = DrawGrid(chooser);
  for (;;) {
    if (command == kCommandPgUp) return Next::kExplanationPage;
    if (command == 1) {
      TranslateAndReport();
      return Next::kResultPage;
    }
    // Esc: the loop has drawn the highlighted cell as a normal one.
    if (ConfirmQuit()) return Next::kQuit;
    command = ResumeDirectory(chooser);
  }
}

void TranslatorProgram::TranslateAndReport() {
  PlayTune(kClickTune);
  state_.BaseName =
      NormaliseName(state_.NameTable[static_cast<std::size_t>(state_.SelectedIndex)].substr(0, 8));
  state_.OutputFileName = state_.BaseName + ".DIF";
  state_.InputFileName = state_.BaseName + ".DF";
  frame_.ClearWindow(10, 12);
  state_.MessageText =
      "Translating data file " + state_.BaseName + " to DIF format...One moment please!";
  console_.SetColors(7, 0);
  frame_.ShowCentred(11, state_.MessageText);
  // A large file takes a while: the text must be on the screen meanwhile.
  console_.Present();
  TranslateDataFile(state_, files_);
  const bool failed = state_.TranslationFailed != 0;
  if (!failed) {
    state_.MessageText =
        "File " + state_.OutputFileName + " has been written to disk drive " + state_.DriveLetter;
  }
  frame_.ClearWindow(13, 17);
  console_.SetColors(failed ? 15 : 7, 0);
  frame_.ShowCentred(14, state_.MessageText);
  PlayTune(failed ? kFailureTune : kSuccessTune);
}

TranslatorProgram::Next TranslatorProgram::ResultPage() {
  for (;;) {
    ShowPrompt(16);
    // Keys typed while the translation ran are discarded here.
    frame_.FlushKeys();
    for (bool prompt_shown = true; prompt_shown;) {
      KeyCommand command = ReadCommand();
      if (command == 1 || command == kCommandPgDn) {
        frame_.ClearWindow(10, 17);
        frame_.Rectangle() = ClearingRectangle{};
        return Next::kGrid;
      }
      if (command == kCommandPgUp) {
        frame_.Rectangle() = ClearingRectangle{};
        return Next::kExplanationPage;
      }
      if (command == kCommandEsc) {
        ErasePrompt(16);
        if (ConfirmQuit()) return Next::kQuit;
        PlayTune(kClickTune);
        prompt_shown = false;
      }
    }
  }
}

bool TranslatorProgram::ConfirmQuit() {
  PlayTune(kClickTune);
  WriteAt(25, 15, kQuitBye, 0, 7);
  for (;;) {
    Text key = frame_.WaitForKey();
    if (key == state_.EscText) {
      WriteAt(25, 15, kQuitBye, 7, 0);
      return false;
    }
    if (key == state_.EnterText) return true;
  }
}

void TranslatorProgram::NoDataFilesExit() {
  PlayTune(kFailureTune);
  console_.PrintLine("");
  console_.PrintLine("NO DATA FILES ON DISK DRIVE " + state_.DriveLetter);
  console_.PrintLine("");
  WaitSeconds(2);
  EndProgram();
}

void TranslatorProgram::QuitExit() {
  console_.ClearScreen();
  // Background mode (set by the click) keeps the farewell tune sounding
  // through the wait below.
  PlayTune(kFarewellTune);
  WaitSeconds(3);
  EndProgram();
}

void TranslatorProgram::EndProgram() {
  // Only a failed translation can leave an output file open: discarding it
  // keeps a partial file off the disk. Data files are simply closed.
  files_.AbandonAllFiles();
  player_.Stop();
  console_.EndProgram();
}

void TranslatorProgram::WaitSeconds(int n) {
  auto seconds_now = [this] {
    Text time = console_.TimeOfDay();
    return (time[6] - '0') * 10 + (time[7] - '0');
  };
  int target = seconds_now() + n;
  if (target > 59) target -= 60;
  // The console sleeps between two readings of the time, so this does not
  // spin. The bound ends the wait should the clock jump over the target
  // second (a clock change, or the process stopped for a while).
  Clock& clock = console_.GetClock();
  const MonoTime limit = clock.Now() + std::chrono::seconds(n + 1);
  while (seconds_now() != target && clock.Now() < limit) {
  }
}

void TranslatorProgram::ShowPrompt(int row) { WriteAt(row, kPromptColumn, kPrompt, 0, 7); }

void TranslatorProgram::ErasePrompt(int row) { WriteAt(row, kPromptColumn, Text(27, ' '), 7, 0); }

void TranslatorProgram::WriteAt(int row, int column, std::string_view text, int foreground,
                                int background) {
  console_.Locate(row, column);
  console_.SetColors(foreground, background);
  console_.PrintText(text);
  console_.SetColors(7, 0);
}

KeyCommand TranslatorProgram::ReadCommand() { return frame_.ReadKeyCommand(state_.EnterText); }

void TranslatorProgram::PlayTune(std::string_view tune) { player_.PlayTune(tune); }

}  // namespace vaq
