// The records of a data file open in DiskFile's file table as a record file:
// every read goes through GetRecord, with its numbered errors.
#pragma once

#include "services/files/disk_file.h"
#include "translator/engine/record_source.h"

namespace vaq {

class DiskFileSource final : public RecordSource {
 public:
  // number: a file open in mode "R" with records of 64 bytes.
  DiskFileSource(DiskFile& files, int number)
      : files_(files), number_(number), record_(files.FieldRecord(number, kRecordLength)) {}

  long RecordCount() const override { return files_.RecordCount(number_); }
  std::string_view Record(long n) override {
    files_.GetRecord(number_, n);
    return record_;
  }

 private:
  DiskFile& files_;
  int number_;
  std::string_view record_;
};

}  // namespace vaq
