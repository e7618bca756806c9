// One arrival's delivery, in one process: a 64 MB arrival in bounded memory, byte for byte;
// a second delivery of the same arrival is a no-op; the spool's leftovers after a stop.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "site/arrival_delivery.h"
#include "site/arrival_spool.h"
#include "site/sha256_digest.h"
#include "site/site_fixture.h"

namespace paxlnk::site_test {
namespace {

class SiteDeliveryTest : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    std::filesystem::create_directories("inbox");
  }

  static long maxResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  }

  static std::string journalLine(const std::string& inboxName) {
    return "{\"time\":\"2027-01-03T10:00:00Z\",\"port\":\"COM3\",\"device\":\"/dev/ttyUSB2\","
           "\"event\":\"received\",\"name\":\"DATA.TXT\",\"path\":\"inbox/" +
           inboxName + "\",\"record_length\":62,\"records\":4,\"cause\":null}\n";
  }
};

TEST_F(SiteDeliveryTest, ASixtyFourMegabyteArrivalIsStoredInBoundedMemory) {
  const std::string name = "20270103T100000Z-COM3-BIG.TXT";
  Sha256Digest digest;
  {
    std::ofstream file("inbox/" + name, std::ios::binary);
    std::string line;
    for (int i = 0; i < (64 << 20) / 64; ++i) {
      line = recordFile(1, 62, i);
      digest.add(line);
      file << line;
    }
  }
  const std::string expected = digest.hex();
  ArrivalSpool spool("inbox/.site");
  std::string error;
  ASSERT_TRUE(spool.open(error)) << error;
  ASSERT_TRUE(spool.add("inbox/" + name, journalLine(name), error)) << error;
  const std::vector<ArrivalSpool::Entry> pending = spool.pending(error);
  ASSERT_EQ(pending.size(), 1u);

  const long before = maxResidentKilobytes();
  const DeliveryResult result = deliverArrival(*sql_, "north", pending[0]);
  const long grown = maxResidentKilobytes() - before;
  ASSERT_EQ(result.end, DeliveryResult::End::Stored) << result.error;
  EXPECT_EQ(result.size, 64 << 20);
  // A chunk on each side of libpq and a few copies of one at most: far below the file.
  EXPECT_LT(grown, 16 * 1024) << "kB more at the peak";
  // The store's own SHA-256 of the chunks in order is the file's, and the row's.
  EXPECT_EQ(countRows("SELECT count(*) FROM arrivals a WHERE inbox_name = '" + name +
                      "' AND sha256 = '" + expected + "' AND size = " + std::to_string(64 << 20) +
                      " AND sha256 = (SELECT encode(sha256(string_agg(data, ''::bytea ORDER BY"
                      " seq)), 'hex') FROM arrival_chunks WHERE arrival_id = a.id)"
                      " AND port = 'COM3' AND device = '/dev/ttyUSB2' AND name = 'DATA.TXT'"
                      " AND records = 4 AND record_length = 62"
                      " AND received_at = '2027-01-03T10:00:00Z'"
                      " AND journal->>'event' = 'received' AND station = 'north'"),
            1);
  // Delivered again (a stop before the spool forgot it): found by its key, not written.
  EXPECT_EQ(deliverArrival(*sql_, "north", pending[0]).end, DeliveryResult::End::AlreadyStored);
  EXPECT_EQ(countRows("SELECT count(*) FROM arrival_chunks"), 64);
  // The same inbox name of another station is another arrival.
  EXPECT_EQ(deliverArrival(*sql_, "south", pending[0]).end, DeliveryResult::End::Stored);
}

TEST_F(SiteDeliveryTest, TheSpoolKeepsTheContentAndTidiesWhatAStopLeft) {
  ArrivalSpool spool("inbox/.site");
  std::string error;
  ASSERT_TRUE(spool.open(error)) << error;
  for (const std::string name : {"20270103T100000Z-COM1-A.TXT", "20270103T090000Z-COM2-B.TXT",
                                 "20270103T110000Z-COM1-C.TXT"}) {
    writeFile("inbox/" + name, name + "\r\n");
    ASSERT_TRUE(spool.add("inbox/" + name, journalLine(name), error)) << error;
  }
  // A hook moved an arrival away: the spool's link still has its content.
  std::filesystem::remove("inbox/20270103T090000Z-COM2-B.TXT");
  // A stop between the journal line and the link; one after the journal line went.
  std::filesystem::remove("inbox/.site/20270103T100000Z-COM1-A.TXT");
  std::filesystem::remove("inbox/.site/20270103T110000Z-COM1-C.TXT.json");
  ASSERT_TRUE(spool.open(error)) << error;
  const std::vector<ArrivalSpool::Entry> pending = spool.pending(error);
  ASSERT_EQ(pending.size(), 2u);  // oldest first; C was delivered
  EXPECT_EQ(pending[0].inboxName, "20270103T090000Z-COM2-B.TXT");
  EXPECT_EQ(contentOf(pending[0].content), "20270103T090000Z-COM2-B.TXT\r\n");
  EXPECT_EQ(pending[1].inboxName, "20270103T100000Z-COM1-A.TXT");
  EXPECT_EQ(contentOf(pending[1].content), "20270103T100000Z-COM1-A.TXT\r\n");
  EXPECT_FALSE(std::filesystem::exists("inbox/.site/20270103T110000Z-COM1-C.TXT"));
  for (const ArrivalSpool::Entry& entry : pending) {
    EXPECT_EQ(deliverArrival(*sql_, "north", entry).end, DeliveryResult::End::Stored);
    ASSERT_TRUE(spool.remove(entry, error)) << error;
  }
  EXPECT_TRUE(spool.pending(error).empty());
  EXPECT_TRUE(std::filesystem::is_empty("inbox/.site"));
}

}  // namespace
}  // namespace paxlnk::site_test
