#pragma once
// Field runs that many records share, for use inside record tables.

// The audit header of the platform's objects.
#define VESK_FIELDS_AUDIT(F)         \
  F(std::string, Id, required)       \
  F(Time, TimeCreated, required)     \
  F(Time, TimeModified, required)    \
  F(std::string, OwnerId, required)  \
  F(std::string, TenantId, required) \
  F(std::string, TenantName, optional_nullable)

// The paging fields that follow Items in a paged list.
#define VESK_FIELDS_PAGING(F)                      \
  F(std::string, NextPageToken, optional_nullable) \
  F(int64_t, RemainingRecords, optional_nullable)  \
  F(int64_t, TotalItemCount, optional_nullable)
