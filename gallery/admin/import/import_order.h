// The order in which the rows of one folder import are added. The folder
// import page keeps several uploads in flight (one per media worker), each
// naming its run ("batch=") and its place in the list of files chosen
// ("seq=", from 0). Each upload waits, before its row, until every file
// chosen before it has ended, so that the new ids follow the order the
// files were chosen in, whichever upload's decoding ends first. A file
// that never comes (the page was left) holds the others back at most
// kTurnWaitMs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace gallery {

constexpr int kTurnWaitMs = 120000;

class ImportOrder {
 public:
  // Waits for the turn of file `seq` of `batch`. The request mutex is let
  // go of while it waits.
  void wait_turn(const std::string& batch, int64_t seq);
  // File `seq` of `batch` has ended: its row was added, or it was refused.
  void end(const std::string& batch, int64_t seq);

  // Test seams: the number of uploads waiting for their turn; the longest
  // wait in milliseconds (0 for kTurnWaitMs).
  int waiting();
  void set_turn_wait_for_tests(int milliseconds);

 private:
  struct Batch {
    int64_t next = 0;         // the first file that has not ended
    std::set<int64_t> ended;  // files after `next` that have ended
    uint64_t used = 0;        // when last asked about, to forget old runs
  };
  Batch& batch_locked(const std::string& name);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Batch> batches_;
  uint64_t clock_ = 0;
  int waiting_ = 0;
  int wait_ms_ = 0;
};

ImportOrder& import_order();

// One upload's place in its run, from the request's query (before its
// "file="): nothing when the query names no run. Ends the place when it
// goes out of scope, on every way out of the import.
class ImportTurn {
 public:
  explicit ImportTurn(const std::string& query);
  ~ImportTurn();
  ImportTurn(const ImportTurn&) = delete;
  ImportTurn& operator=(const ImportTurn&) = delete;

  // Waits until the files chosen before this one have ended.
  void wait();
  // Ends this file's place now (its row is added or refused), so that the
  // next file's row need not wait for what this import does after it.
  void end();

 private:
  std::string batch_;  // "" when the upload is in no run
  int64_t seq_ = -1;
};

}  // namespace gallery
