// qn_resources carries the compiled pictures; this unit only gives the library a body.
namespace qn {
int ResourcesLinked() { return 1; }
} // namespace qn
