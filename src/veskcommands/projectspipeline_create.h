#pragma once
// What the four pipeline creations share: their flag sets and one run that
// builds the form of the kind, posts it and shows the reply.
#include "cmd/api_session.h"
#include "support/cli/cli.h"

namespace veskv2::cmd::vesk {

// How the parameters come (an XML parameter file or a JSON input form) and
// the workflow language.
enum class Format { XML, JSON };
enum class Language { CWL, Nextflow };

struct PipelineKind {
  Format format;
  Language language;
  const char* operation;  // "createCwlPipeline", ...
  AcceptHeader accept;
};

// The flags of the CWL kinds and of the Nextflow kinds, then those of a format.
void addCreateCWLCommonFlags(support::cli::Command& cmd);
void addCreateNextflowCommonFlags(support::cli::Command& cmd);
void addCreateXMLFormatFlags(support::cli::Command& cmd);
void addCreateJSONFormatFlags(support::cli::Command& cmd);

// The run of a create command: the form of the kind from the flags, posted
// to the kind's creation endpoint of the current project.
support::Err createPipeline(const PipelineKind& kind, support::cli::Command& cmd, const support::cli::ArgList& args);

}  // namespace veskv2::cmd::vesk
