// A fresh data directory per test (mkdtemp), removed afterwards, and small row builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/replica/registry.h"

namespace dravona::testing {

inline std::filesystem::path makeTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "dravona-test-XXXXXX").string();
  char* dir = ::mkdtemp(tmpl.data());
  if (!dir) throw std::runtime_error("mkdtemp failed");
  return dir;
}

class TempDataDir : public ::testing::Test {
 protected:
  void SetUp() override { dataDir = makeTempDir(); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }
  std::filesystem::path dataDir;
};

// Shop ids as the server makes them.
inline const std::string SHOP_A = "0190a5d0-0000-7000-8000-00000000000a";
inline const std::string SHOP_B = "0190a5d0-0000-7000-8000-00000000000b";

// A fresh data directory with shop A's replica open in `db`.
class OpenShopReplica : public TempDataDir {
 protected:
  void SetUp() override {
    TempDataDir::SetUp();
    replicas = std::make_unique<ReplicaRegistry>(dataDir);
    db = replicas->openReplica(SHOP_A);
  }
  void TearDown() override {
    db.reset();
    replicas.reset();
    TempDataDir::TearDown();
  }
  std::unique_ptr<ReplicaRegistry> replicas;
  std::shared_ptr<ReplicaDB> db;
};

inline nlohmann::json row(const std::string& id, nlohmann::json fields = nlohmann::json::object()) {
  fields["id"] = id;
  return fields;
}

}  // namespace dravona::testing
