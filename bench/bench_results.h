// Figures of a benchmark run: named numbers, kept in insertion order, passed from a child
// process to its parent as "key value" lines and written out as one flat JSON object.
#ifndef EDR_BENCH_BENCH_RESULTS_H_
#define EDR_BENCH_BENCH_RESULTS_H_

#include <string>
#include <utility>
#include <vector>

namespace edr_bench {

class Results {
 public:
  void Set(const std::string& key, double value);
  bool Has(const std::string& key) const;
  double Get(const std::string& key) const;  // 0 when missing
  const std::vector<std::pair<std::string, double>>& All() const { return values_; }

  // "key value" per line.
  bool WriteLines(const std::string& path) const;
  bool ReadLines(const std::string& path);
  // The numbers of a flat object as WriteJson writes it (its text members are left out).
  bool ReadJsonNumbers(const std::string& path);
  // One flat object; `texts` come first as string members.
  bool WriteJson(const std::string& path,
                 const std::vector<std::pair<std::string, std::string>>& texts) const;

 private:
  std::vector<std::pair<std::string, double>> values_;
};

// The median of a few timings (the mean of the middle two for an even count); 0 for none.
double Median(std::vector<double> values);

// Milliseconds on the monotonic clock.
double NowMs();

}  // namespace edr_bench

#endif  // EDR_BENCH_BENCH_RESULTS_H_
