// The discount password's approval is tied to one sale id and amount and is used up by the push
// of that sale: a discount beyond what the seller's role may give is accepted only with it,
// while promotions, the shop's rounding and roles that may give discounts need none.
#include <gtest/gtest.h>

#include "core/domain/dates.h"
#include "core/domain/ids.h"
#include "server_fixture.h"

using namespace dravona;
using namespace dravona::server::testing;

namespace {

// A sale of one free-text line of 10 000, paid in full after `discount`.
json saleEvent(const std::string& saleId, int64_t discount, json promos = json::array()) {
  json line = {
      {"id", newId()}, {"itemId", nullptr}, {"name", "Jasa"}, {"qty", 1}, {"price", 10000}};
  json sale = {
      {"id", saleId},
      {"nota", "UJI-" + saleId.substr(saleId.size() - 8)},
      {"orderDate", todayISO()},
      {"occurredAt", nowIso()},
      {"pickedUpDate", todayISO()},
      {"discount", discount},
      {"items", {line}},
      {"payments",
       {{{"id", newId()}, {"kind", "PAYMENT"}, {"method", "CASH"}, {"amount", 10000 - discount}}}}};
  sale["promos"] = promos;
  return {{"id", saleId}, {"kind", "sale.create"}, {"sale", sale}};
}

class DiscountApproval : public ::testing::Test {
 protected:
  ServerFixture s;
  Account owner = s.registerShop("Toko Diskon");
  Account kasir = s.staffWith(owner, "kasir@toko.id",
                              {"sale:list:create", "sale:list:create:discount-password"});
  void SetUp() override {
    ASSERT_EQ(
        s.call("PUT", "/settings/discount-password", owner.token, {{"password", "rahasia"}}).status,
        200);
  }
  Reply approve(const std::string& saleId, int64_t amount) {
    return s.call("POST", "/sales/discount-approval", kasir.token,
                  {{"saleId", saleId}, {"amount", amount}, {"password", "rahasia"}});
  }
  json verdict(const Account& a, const json& event) {
    return s.push(a, json::array({event})).body["results"][0];
  }
};

TEST_F(DiscountApproval, ADiscountBeyondTheRoleNeedsAMatchingUnusedApproval) {
  const std::string unapproved = newId();
  json v = verdict(kasir, saleEvent(unapproved, 1000));
  EXPECT_EQ(v["status"], "rejected");
  EXPECT_EQ(v["reason"], "discount_not_approved");

  const std::string other = newId();
  ASSERT_EQ(approve(other, 500).status, 200);
  EXPECT_EQ(verdict(kasir, saleEvent(other, 1000))["reason"], "discount_not_approved");

  const std::string approved = newId();
  ASSERT_EQ(approve(approved, 1000).status, 200);
  EXPECT_EQ(verdict(kasir, saleEvent(approved, 1000))["status"], "accepted");
  // Used up: the same sale id cannot be approved again.
  Reply again = approve(approved, 1000);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["error"], "Persetujuan diskon untuk nota ini sudah dipakai.");
}

TEST_F(DiscountApproval, PromotionsRoundingAndDiscountRolesNeedNoApproval) {
  EXPECT_EQ(verdict(owner, saleEvent(newId(), 1000))["status"], "accepted");
  Account boss =
      s.staffWith(owner, "bos@toko.id", {"sale:list:create", "sale:list:create:discount"});
  EXPECT_EQ(verdict(boss, saleEvent(newId(), 1000))["status"], "accepted");
  const std::string promoSale = newId();
  json promos = json::array({{{"id", newId()}, {"promoId", newId()}, {"amount", 1000}}});
  json withPromo = verdict(kasir, saleEvent(promoSale, 1000, promos));
  EXPECT_EQ(withPromo["status"], "accepted") << withPromo.dump();

  ASSERT_EQ(s.call("PUT", "/settings", owner.token, {{"rounding", "RIBU"}}).status, 200);
  json odd = saleEvent(newId(), 0);
  odd["sale"]["items"][0]["price"] = 10400;  // rounded down to 10 000 by the shop's setting
  odd["sale"]["discount"] = 400;
  EXPECT_EQ(verdict(kasir, odd)["status"], "accepted");
  odd = saleEvent(newId(), 0);
  odd["sale"]["items"][0]["price"] = 10400;
  odd["sale"]["discount"] = 1400;
  EXPECT_EQ(verdict(kasir, odd)["reason"], "discount_not_approved");
}

}  // namespace
