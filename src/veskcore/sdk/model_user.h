/*
 * Describes users, tenants, named regex and format settings, and a token as field lists for the
 * shared record macros. Each list is defined directly above the macro call that turns it into a
 * class, and the source file then defines the same five records by name. The records do not refer
 * to one another: a User holds its tenant as plain id and name fields, not as a TenantIdentifier.
 */
#pragma once
// User, tenant and report-configuration records.
#include "sdk/model_catalogue.h"
#include "sdk/model_core.h"

namespace veskv2::sdk {

// The four flags are required, so false is a stated value and differs from an absent one. Contact
// and address texts may be missing or null. Country is merely optional, without the nullable part
// that its address neighbours have, so keep that difference when editing rows.
#define VESK_FIELDS_User(F)                            \
  F(std::string, Id, required)                         \
  F(Time, TimeCreated, required)                       \
  F(Time, TimeModified, required)                      \
  F(std::string, OwnerId, required)                    \
  F(std::string, TenantId, required)                   \
  F(std::string, TenantName, optional_nullable)        \
  F(std::string, Username, required)                   \
  F(std::string, Email, required)                      \
  F(std::string, Firstname, optional_nullable)         \
  F(std::string, Lastname, optional_nullable)          \
  F(bool, Active, required)                            \
  F(bool, TenantAdministrator, required)               \
  F(std::string, JobTitle, optional_nullable)          \
  F(std::string, Greeting, optional_nullable)          \
  F(std::string, MobilePhoneNumber, optional_nullable) \
  F(std::string, PhoneNumber, optional_nullable)       \
  F(std::string, FaxNumber, optional_nullable)         \
  F(bool, EmailVerified, required)                     \
  F(bool, TwoFactorAuthentication, required)           \
  F(Country, Country, optional)                        \
  F(std::string, AddressLine1, optional_nullable)      \
  F(std::string, AddressLine2, optional_nullable)      \
  F(std::string, AddressLine3, optional_nullable)      \
  F(std::string, PostalCode, optional_nullable)        \
  F(std::string, City, optional_nullable)              \
  F(std::string, State, optional_nullable)
VESK_RECORD(User)

#define VESK_FIELDS_UserIdentifier(F) F(std::string, Id, required)
VESK_RECORD(UserIdentifier)

#define VESK_FIELDS_TenantIdentifier(F) \
  F(std::string, Id, required)          \
  F(std::string, Name, optional)
VESK_RECORD(TenantIdentifier)

#define VESK_FIELDS_Config(F)     \
  F(std::string, Name, required)  \
  F(std::string, Regex, required) \
  F(std::string, Format, optional_nullable)
VESK_RECORD(Config)

#define VESK_FIELDS_Token(F) F(std::string, Token, optional)
VESK_RECORD(Token)

}  // namespace veskv2::sdk
