/*
 * Holds the Markdown source of the help pages and renders each on demand. A HelpPage value is the
 * index into the table of sources, and into the rendered texts and their once-flags. page_markdown
 * gives the source; rendered_page runs it through the printer on the first request and hands out
 * the kept text after that. The pages name commands and options as plain text that nothing ties to
 * the declarations, so renaming a command means searching here as well.
 */
#include <array>
#include <mutex>
#include <zembu/opts/help_pages.hpp>
#include <zembu/utils/ui/printer.hpp>

namespace zembu::opts {
namespace {

// The text starts right after the opening parenthesis, so the page has no blank first line. It
// sends the reader on to other help topics, whose names must stay valid arguments of `zembu help`.
constexpr std::string_view kMain = R"(# For more details

## Login into Model Forge platform
```
> zembu help login
```

## Manage jobs
```
> zembu help job
```

## Upload and download data
```
> zembu help bucket
```

## Manage registries
```
> zembu help registry
```
)";

// In a raw string the backslashes around config-name reach the Markdown source, where they keep
// the angle brackets from being read as an HTML tag. Placeholders inside the fenced blocks of
// other pages need no such escape.
constexpr std::string_view kLogin =
    R"(# To login into Model Forge platform you need the credentials of a user with the roles Model Forge Operator and ObjectStore operator.

## How to create a user?
* Go to the *Norvalis Control Panel*, in the section *Harbor Space / Project Management / Users and Roles*
* Create a user with the roles *Model Forge Operator* and *ObjectStore operator*
* More information at [](https://docs.norvalis.example/cloud/users/create-and-delete-a-cloud-user/)

## What those roles do?
* *Model Forge Operator* lets the user run and manage jobs on the *Model Forge platform*
* *ObjectStore operator* lets those jobs read and write the *Norvalis Object Storage*

## How many times should I login?
* Once per region
* *zembu config ls* shows the current region among all the available ones
* *zembu config set \<config-name\>* switches to another region; log in to it if needed
* To change user on the current region, no logout is needed: just run *zembu login* again with the new credentials
)";

// The number of positionals picks the target: a region alone stands for its containers, a region
// and a container for the objects. For delete, a container with neither an object nor a filter
// means the container itself, as the last sections show.
constexpr std::string_view kData = R"(# Data management

* Upload data to use it in your jobs, and download the data your jobs generate

## How to list containers?
```
> zembu data list KTA
> zembu data list KTA --prefix a-prefix
```

## How to list objects?
```
> zembu data list KTA my-container
> zembu data list KTA my-container --prefix a-prefix
```

## How to upload an object?
```
> zembu data upload KTA my-container some/local-file
> zembu data upload KTA my-container some/local-file --remove-prefix some/ --add-prefix other/
```

## How to upload several objects?
```
> zembu data upload KTA my-container some/local other-local --add-prefix a-prefix/
```

## How to delete an object?
```
> zembu data delete KTA my-container some-object
```

## How to delete several objects?
```
> zembu data delete KTA my-container --prefix a-prefix
> zembu data delete KTA my-container --all
```

## How to delete a container?
```
> zembu data delete KTA my-container
```

## How to delete several containers?
```
> zembu data delete KTA --prefix a-prefix
> zembu data delete KTA --all
```

## Warning: *zembu data* is deprecated
* Use *zembu datastore* to manage data stores
* Use *zembu bucket* to manage the content of object storage stores
)";

// Two ways of naming a container appear here: object commands take container@region as one
// argument, while container commands take the region first and the names after it. The lines
// starting with # in the last block are shell comments and not headings, because they stand inside
// a fence.
constexpr std::string_view kBucket = R"(# Object storage management

* Upload data to use it in your jobs, and download the data your jobs generate

## Container naming rules
* A container name is a sequence of [3-63] alphanumeric characters
* Swift container names start and end with an alphanumeric character and may contain '.', '-' or '_'
* S3 container names start and end with a lower-case alphanumeric character and may contain '.' or '-'

## How to list containers?
```
> zembu bucket list KTA
> zembu bucket list KTA --prefix a-prefix
```

## How to list objects?
```
> zembu bucket object list my-container@KTA
> zembu bucket object list my-container@KTA --prefix a-prefix
```

## How to upload an object?
```
> zembu bucket object upload my-container@KTA some/local-file
> zembu bucket object upload my-container@KTA some/local-file --remove-prefix some/ --add-prefix other/
```

## How to upload several objects?
```
> zembu bucket object upload my-container@KTA some/local other-local --add-prefix a-prefix/
```

## How to delete an object?
```
> zembu bucket object delete my-container@KTA some-object
```

## How to delete several objects?
```
> zembu bucket object delete my-container@KTA my/first/object my/second/object
> zembu bucket object delete my-container@KTA --prefix a-prefix
> zembu bucket object delete my-container@KTA --all
```

## How to delete a container?
```
> zembu bucket delete KTA my-container
```

## How to delete several containers?
```
> zembu bucket delete KTA my-first-container my-second-container
> zembu bucket delete KTA --prefix a-prefix
> zembu bucket delete KTA --all
```

## How to copy and move objects in the same data store
```
# Copy an object within a container
> zembu bucket object copy container@KTA path/to/object new/path/to/object
# Move many objects by prefix within a container
> zembu bucket object move container@KTA --prefix path/to/ new/path/to/
# Copy many objects from a container to another
> zembu bucket object move source-container@KTA --prefix path/to/ -c dest-container
# Move an object from a container to another by renaming it
> zembu bucket object move source-container@KTA path/to/object my/new-object -c dest-container
```
)";

// The arguments after `--` in the exec example belong to the command run in the container, so they
// are not parsed as options of zembu.
constexpr std::string_view kJob = R"(# Job management

* A job runs as a *Docker container* within Norvalis infrastructure, with access to one or more *GPU*
* The Docker image may be public, in the *Model Forge shared registry* scoped to your project, or in a *private registry*
* One or more *Object Storage container* can be mounted in the job container

## How to run a job?
```
> zembu job run --gpu 4 <docker-image>
> zembu job run --gpu 4 --volume my-container@KTA:/data <docker-image>
```

## How to manage registries?
```
> zembu help registry
```

## How upload and download data?
```
> zembu help data
```

## How to list jobs?
```
> zembu job list
```

## How to manually push data from Object Storage to a job?
```
> zembu job push-data <job-id>
```

## How to manually pull data from a job to Object Storage?
```
> zembu job pull-data <job-id>
```

## How to stop a job?
```
> zembu job stop <job-id>
```

## How to delete a terminated job?
```
> zembu job delete <job-id>
```

## How to get a job logs?
```
> zembu job logs <job-id>
```

## How to execute a shell in a job container?
```
> zembu job exec -it <job-id> -- bash
```
)";

// Several sentences run straight into a fenced block with no blank line between; a fence may
// interrupt a paragraph in Markdown, so the commands still form a block of their own.
constexpr std::string_view kNotebook = R"(# Notebook management

Notebooks run your images in Model-Forge with features beyond those of jobs:
  - a stopped notebook can be started again, and costs nothing while it is stopped
  - its URL stays the same from one run to the next

## How to run a notebook?
```
> zembu notebook run --gpu 4 <framework-id> <editor-id>
> zembu notebook run --gpu 4 --volume my-container@KTA:/data <framework-id> <editor-id>
```

The available frameworks and editors are listed by:
```
> zembu capabilities framework list
> zembu capabilities editor list
```

Frameworks can be filtered by type:
```
> zembu capabilities framework list -t <TYPE>
```

The details of one framework or editor are shown by:
```
> zembu capabilities framework get <framework-id>
> zembu capabilities editor get <editor-id>
```

## How to list notebooks?
```
> zembu notebook list
```

### How to list notebook and filter by label ?
*--with-spark* lists regular and Spark notebooks:
```
> zembu notebook list --with-spark
```
A label selector on the Spark notebook label returns only the Spark notebooks:
```
> zembu notebook list --with-spark --label-selector spark-notebook=true
```

## How to manually push data from a notebook to Object Storage?
```
> zembu notebook push-data <notebook-id>
```

## How to manually pull data from Object Storage to a notebook?
```
> zembu notebook pull-data <notebook-id>
```

## How to start a notebook?
```
> zembu notebook start <notebook-id>
```

## How to stop a notebook?
```
> zembu notebook stop <notebook-id>
```

## How to delete a notebook?
```
> zembu notebook delete <notebook-id>
```
)";

// The placeholder for a registry image spells out its three parts, registry, image and tag, since
// the run command takes them as a single argument.
constexpr std::string_view kRegistry = R"(# Registry management

* Every project has a *shared registry* to which images can be pushed, and used by apps and jobs
* *Private registries* can be added too

## How to list registries (shared and private)?
```
> zembu registry list
```

## How to add a private registry?
It asks for the credentials of the registry:
```
> zembu registry add <url>
```

## How to run a job with an image from a registry?
As with any Docker image:
```
> zembu job run <registry>/<image>:<tag>
```
)";

// NEW is a second first-level heading, so that part stands beside the app management text rather
// than as one of its sections.
constexpr std::string_view kApp = R"(# App management

* An app runs as a group of load-balanced *Docker containers* within Norvalis infrastructure, with access to one or more *GPU*/*CPU*
* One or more *Object Storage container* can be mounted in the app containers
* The Docker image may be public, in the *Model Forge shared registry* scoped to your project, in a *private registry*, or picked from a catalogue of ready-to-use models of Norvalis's partners

## How to run an app?
```
> zembu app run --gpu 4 <docker-image>
> zembu app run --gpu 4 --volume my-container@KTA:/data <docker-image>
```

Every run parameter is described by *--help*:
```
> zembu app run --help
```

## How to list apps?
```
> zembu app list
```

## How to get access to an app info?
```
> zembu app get <app-id>
```

## How to delete an app?
```
> zembu app delete <app-id>
```

# NEW
* *Serve Box* offers a catalogue of ready-to-use models from Norvalis's partners
* Those models are subject to the partners' own terms, which you approve before using them
)";

// The single quotes in the Bash and Zsh lines matter: they put the `source` command itself into
// the startup file, to be run by each new shell. Without them the shell would expand the process
// substitution at once. In this raw string a closing parenthesis directly before a double quote
// would end the literal; here a single quote follows it.
constexpr std::string_view kCompletion = R"(# Shell Completion

Source the zembu completion script when your shell starts to enable auto-completion and keep it up to date.

## Bash
```
echo 'source <(zembu completion bash)' >> ~/.bashrc
```

## Zsh
```
echo 'source <(zembu completion zsh)' >> ~/.zshrc
```

## Fish
```
echo 'zembu completion fish | source' >> ~/.config/fish/config.fish
```

## PowerShell
```
zembu completion powershell >> $PROFILE
```
)";

// Indexed by HelpPage.
constexpr std::array<std::string_view, 10> kPages = {"",   kMain,     kLogin,    kData, kBucket,
                                                     kJob, kNotebook, kRegistry, kApp,  kCompletion};

}  // namespace

// There is no range check, so the table must follow the order of HelpPage: None is 0 and gives the
// empty text, Main is 1 and gives kMain, Completion is 9 and gives the last of the ten entries. A
// new enumerator needs its text at the same position and a larger array size.
std::string_view page_markdown(HelpPage page) {
  return kPages[static_cast<std::size_t>(page)];
}

// The reference points into a static array, so it stays valid after the call and its text no
// longer changes. The text is kept as the printer made it; HelpFormatter strips colours from its
// own result, so one kept text serves both coloured and plain help.
const std::string& rendered_page(HelpPage page) {
  static std::array<std::string, kPages.size()> rendered;
  static std::array<std::once_flag, kPages.size()> once;
  const auto i = static_cast<std::size_t>(page);
  // One flag for each page means that showing one page renders no other. Concurrent first calls
  // for the same page wait for a single rendering. If rendering throws, the flag stays unset, the
  // exception reaches the caller and the next call tries again.
  std::call_once(once[i], [&] {
    // None has no source, so the printer is not called and its string stays empty.
    if (!kPages[i].empty()) rendered[i] = utils::ui::printer::Printer::gen_help(kPages[i]);
  });
  return rendered[i];
}

}  // namespace zembu::opts
