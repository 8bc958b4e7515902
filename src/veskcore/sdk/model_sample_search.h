/*
 * Declares the search request for the samples of a project and the conditions it is made of.
 * FindProjectSamples keeps one required list for each kind of condition: values, date, number and
 * boolean. The rest of the request is optional, and the user, run input, connector and technical
 * tag lists each have a match mode of their own beside them. A condition can name its target
 * through MetadataField or through the Field string.
 */
#pragma once
// Sample search records: the search request and its conditions.
#include "sdk/model_core.h"
#include "sdk/model_field.h"

namespace veskv2::sdk {

// Values is the only required part. The other kinds of condition replace MatchMode and Values:
// dates have BeforeDate and AfterDate, numbers have LowerBound and UpperBound, and booleans have a
// single Value. These are strings too, so the caller formats the dates, numbers and booleans.
#define VESK_FIELDS_FindSampleCondition(F)     \
  F(FieldId, MetadataField, optional_nullable) \
  F(std::string, Field, optional_nullable)     \
  F(std::string, MatchMode, optional_nullable) \
  F(List<std::string>, Values, required)
// Has to come before FindProjectSamples, which holds a list of these.
VESK_RECORD(FindSampleCondition)

#define VESK_FIELDS_FindSampleDateCondition(F)  \
  F(FieldId, MetadataField, optional_nullable)  \
  F(std::string, Field, optional_nullable)      \
  F(std::string, BeforeDate, optional_nullable) \
  F(std::string, AfterDate, optional_nullable)
VESK_RECORD(FindSampleDateCondition)

#define VESK_FIELDS_FindSampleNumberCondition(F) \
  F(FieldId, MetadataField, optional_nullable)   \
  F(std::string, Field, optional_nullable)       \
  F(std::string, LowerBound, optional_nullable)  \
  F(std::string, UpperBound, optional_nullable)
VESK_RECORD(FindSampleNumberCondition)

#define VESK_FIELDS_FindSampleBooleanCondition(F) \
  F(Field, MetadataField, optional_nullable)      \
  F(std::string, Field, optional_nullable)        \
  F(std::string, Value, optional_nullable)
VESK_RECORD(FindSampleBooleanCondition)

#define VESK_FIELDS_FindProjectSamples(F)                          \
  F(List<FindSampleCondition>, Conditions, required)               \
  F(List<FindSampleDateCondition>, DateConditions, required)       \
  F(List<FindSampleNumberCondition>, NumberConditions, required)   \
  F(List<FindSampleBooleanCondition>, BooleanConditions, required) \
  F(std::string, FullTextSearchString, optional_nullable)          \
  F(bool, IncludeDeleted, optional_nullable)                       \
  F(List<std::string>, UserTags, optional_list)                    \
  F(std::string, UserTagMatchMode, optional_nullable)              \
  F(List<std::string>, RunInputTags, optional_list)                \
  F(std::string, RunInputTagMatchMode, optional_nullable)          \
  F(List<std::string>, ConnectorTags, optional_list)               \
  F(std::string, ConnectorTagMatchMode, optional_nullable)         \
  F(List<std::string>, TechTags, optional_list)                    \
  F(std::string, TechTagMatchMode, optional_nullable)              \
  F(List<std::string>, InstrumentRunIds, optional_list)
VESK_RECORD(FindProjectSamples)

// IncludeDeleted set to false; everything else at its zero value.
FindProjectSamples NewFindProjectSamplesWithDefaults();

}  // namespace veskv2::sdk
