// The connection's kept statements: a borrowed statement starts clean whatever the last user
// left, and SQL texts that differ by a value do not pile up in the cache.
#include "core/replica/sqlite_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replica_fixture.h"

namespace dravona::testing {
namespace {

class Connection : public TempDataDir {
 protected:
  void SetUp() override {
    TempDataDir::SetUp();
    conn = SqliteConnection::open((dataDir / "t.sqlite").string());
    conn.exec("CREATE TABLE t(k TEXT PRIMARY KEY, v INTEGER)");
    conn.exec("INSERT INTO t VALUES ('a', 1), ('b', 2), ('c', 3)");
  }
  void TearDown() override {
    conn.close();
    TempDataDir::TearDown();
  }
  int liveStatements() {
    int n = 0;
    for (sqlite3_stmt* st = sqlite3_next_stmt(conn.raw(), nullptr); st;
         st = sqlite3_next_stmt(conn.raw(), st)) {
      ++n;
    }
    return n;
  }
  SqliteConnection conn;
};

// The first user stops after one row with a parameter bound; the second gets the same kept
// statement back from the first row, with nothing bound.
TEST_F(Connection, BorrowedStatementStartsFromTheFirstRowUnbound) {
  const char* sql = "SELECT k FROM t WHERE ?1 IS NULL OR v >= ?1 ORDER BY k";
  {
    SqliteStatement st(conn, sql);
    st.bind(2);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "b");
  }
  SqliteStatement again(conn, sql);
  std::vector<std::string> keys;
  while (again.step()) keys.push_back(again.text(0));
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(liveStatements(), 1);
}

TEST_F(Connection, SqlWithValuesInItDoesNotFillTheCache) {
  for (int i = 0; i < 2000; ++i) {
    SqliteStatement st(conn, "SELECT v FROM t WHERE v = " + std::to_string(i));
    EXPECT_EQ(st.step(), i >= 1 && i <= 3) << i;
  }
  EXPECT_LT(liveStatements(), 1000);
}

}  // namespace
}  // namespace dravona::testing
