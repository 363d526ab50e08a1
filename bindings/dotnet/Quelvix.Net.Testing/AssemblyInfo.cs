// The assembly's identity; the build adds the version.
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

[assembly: AssemblyTitle("Quelvix.Net.Testing")]
[assembly: AssemblyDescription("Simulated Quelvix devices for an application's tests")]
[assembly: AssemblyProduct("Quelvix")]
[assembly: ComVisible(false)]
// The tests check the declarations against the header, and the copy of
// the kit's lists against stand-ins that break its rules.
// The tests are signed with the assemblies' key (bindings/dotnet/Quelvix.snk).
[assembly: InternalsVisibleTo("Quelvix.Net.Tests, PublicKey="
    + "002400000480000094000000060200000024000052534131000400000100010019455906830b280bfcdde97f2174d418a5d87729a9e08fb12afec415caf7dafc52b0236199baba807c6ac80f2542e9f3053fe37f210877e19e6e486eea09f13cc794065eb9ec76009ca13704ee0173c9a975322acf9c72421e41dd40b81ff7e10bfbbb19a27fffc90b88671a88f793d5c6c6e10478db62f47da95111c933a190")]
