// Runs the benchmarks in this process, where the native libraries are
// found (run.sh puts them on the search path), each iteration a fixed
// number of calls so that the simulator, made anew between iterations,
// stays small. Arguments go to BenchmarkDotNet, e.g. --filter '*Refresh*';
// --dry makes one quick pass, to see that every benchmark runs.
using System;
using System.Linq;
using BenchmarkDotNet.Configs;
using BenchmarkDotNet.Jobs;
using BenchmarkDotNet.Running;
using BenchmarkDotNet.Toolchains.InProcess.Emit;

namespace Quelvix.Bench
{
    public static class Program
    {
        public static int Main(string[] args)
        {
            bool dry = args.Contains("--dry");
            Job job = (dry ? Job.Dry : Job.Default.WithInvocationCount(1 << 17).WithUnrollFactor(16))
                .WithToolchain(InProcessEmitToolchain.Instance);
            IConfig config = DefaultConfig.Instance.AddJob(job);
            // Every benchmark unless a filter chooses some.
            string[] rest = args.Where(a => a != "--dry").ToArray();
            if (!rest.Contains("--filter"))
                rest = rest.Concat(new[] { "--filter", "*" }).ToArray();
            var summaries = BenchmarkSwitcher.FromAssembly(typeof(Program).Assembly).Run(rest, config);
            return summaries.Any(s => s.HasCriticalValidationErrors || s.Reports.Any(r => !r.Success)) ? 1 : 0;
        }
    }
}
