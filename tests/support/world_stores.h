#pragma once
// The world table's two engines for the server's suites, each a real one: an
// SQLite file in the test's scratch folder, or a PostgreSQL cluster started
// for the test. A suite is run once per engine (INSTANTIATE with
// world_engines()); a missing PostgreSQL fails the test, never skips it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/world_store.h"
#include "support/postgres_server.h"
#include "support/scratch_dir.h"

namespace vornakel {

enum class Engine { sqlite, postgres };

inline std::string engine_name(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::sqlite ? "SQLite" : "PostgreSQL";
}

inline auto world_engines() { return ::testing::Values(Engine::sqlite, Engine::postgres); }

// A place for one world table in the engine of the test: where() as
// open_world_store takes it.
class WorldDatabase {
 public:
  explicit WorldDatabase(Engine engine) : engine_(engine) {
    if (engine_ == Engine::postgres) postgres_ = std::make_unique<PostgresServer>();
  }
  bool ok(std::string& why) const {
    if (postgres_ && !postgres_->ok()) {
      why = postgres_->why();
      return false;
    }
    return true;
  }
  std::string where() const {
    return postgres_ ? postgres_->connection() : dir_.path() + "/wereld.sqlite";
  }
  std::unique_ptr<WorldStore> open() const {
    std::string why;
    auto store = open_world_store(where(), why);
    EXPECT_TRUE(store) << why;
    return store;
  }

 private:
  Engine engine_;
  ScratchDir dir_;
  std::unique_ptr<PostgresServer> postgres_;
};

}  // namespace vornakel
