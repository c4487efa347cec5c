// Manual pages from the programs' own --help text, and the check that the
// README's option table names the same options.
//
//   vantle-mkman PROGRAM TEMPLATE OUTPUT
//       runs PROGRAM --help and writes TEMPLATE with @OPTIONS@ replaced by the
//       options it lists (roff) and @VERSION@ by the version line's number.
//   vantle-mkman --readme README HEADING PROGRAM
//       compares the first column of the option table under the README's
//       "HEADING" with the options of PROGRAM --help; status 1 when they differ.
//
// An option of --help is a line indented by two spaces: its synopsis, two or
// more spaces, its text; deeper-indented lines after it continue the text.
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Option {
    std::string synopsis;  // "--frames N"
    std::string text;
    std::string name() const { return synopsis.substr(0, synopsis.find(' ')); }
};

// Standard output of `program arg`, or false when it cannot run or fails.
bool run(const std::string& program, const char* arg, std::string* out)
{
    std::string command = "'" + program + "' " + arg + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return false;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        out->append(buffer, n);
    int status = pclose(p);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<Option> parse_help(const std::string& help)
{
    std::vector<Option> options;
    std::istringstream in(help);
    std::string line;
    bool in_option = false;
    while (std::getline(in, line)) {
        size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || indent < 2) {
            in_option = false;
            continue;
        }
        if (indent == 2) {
            Option o;
            size_t gap = line.find("  ", 2);
            o.synopsis = line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2);
            if (gap != std::string::npos) {
                size_t text = line.find_first_not_of(' ', gap);
                if (text != std::string::npos)
                    o.text = line.substr(text);
            }
            options.push_back(o);
            in_option = true;
        } else if (in_option) {
            std::string& text = options.back().text;
            if (!text.empty())
                text += ' ';
            text += line.substr(indent);
        }
    }
    return options;
}

// Text for roff: backslashes and minus signs escaped, no line starting with a control character.
std::string roff(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

std::string roff_options(const std::vector<Option>& options)
{
    std::string out;
    for (const Option& o : options) {
        std::string name = o.name();
        std::string rest = o.synopsis.size() > name.size() ? o.synopsis.substr(name.size() + 1) : "";
        out += ".TP\n";
        if (name[0] == '-')
            out += "\\fB" + roff(name) + "\\fR";
        else
            out += "\\fI" + roff(name) + "\\fR";
        if (!rest.empty())
            out += " \\fI" + roff(rest) + "\\fR";
        out += "\n" + roff(o.text) + "\n";
    }
    return out;
}

bool read_file(const std::string& path, std::string* out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::ostringstream s;
    s << f.rdbuf();
    *out = s.str();
    return true;
}

void replace_all(std::string* s, const std::string& from, const std::string& to)
{
    for (size_t at = s->find(from); at != std::string::npos; at = s->find(from, at + to.size()))
        s->replace(at, from.size(), to);
}

int make_page(const std::string& program, const std::string& template_path, const std::string& output)
{
    std::string help, version, page;
    if (!run(program, "--help", &help) || !run(program, "--version", &version)) {
        fprintf(stderr, "vantle-mkman: %s --help or --version failed\n", program.c_str());
        return 1;
    }
    if (!read_file(template_path, &page)) {
        fprintf(stderr, "vantle-mkman: cannot read %s\n", template_path.c_str());
        return 1;
    }
    std::vector<Option> options = parse_help(help);
    if (options.empty()) {
        fprintf(stderr, "vantle-mkman: %s --help lists no options\n", program.c_str());
        return 1;
    }
    // "vantle 0.1\n": the last word.
    while (!version.empty() && (version.back() == '\n' || version.back() == ' '))
        version.pop_back();
    version = version.substr(version.rfind(' ') + 1);
    replace_all(&page, "@VERSION@", version);
    replace_all(&page, "@OPTIONS@\n", roff_options(options));
    FILE* f = fopen(output.c_str(), "w");
    if (f == nullptr || fwrite(page.data(), 1, page.size(), f) != page.size() || fclose(f) != 0) {
        fprintf(stderr, "vantle-mkman: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

// Names in backquotes at the start of the first cell of each row of the first
// "| Option |" table under the heading (up to the next heading of that level or higher).
bool readme_options(const std::string& readme, const std::string& heading, std::set<std::string>* names)
{
    std::istringstream in(readme);
    std::string line;
    bool in_section = false, in_table = false, seen_table = false;
    while (std::getline(in, line)) {
        if (!in_section) {
            in_section = line == heading;
            continue;
        }
        if (line.compare(0, 2, "##") == 0 && line.find(' ') <= heading.find(' '))
            break;
        if (!in_table) {
            if (!seen_table && line.compare(0, 9, "| Option ") == 0)
                in_table = seen_table = true;
            continue;
        }
        if (line.empty() || line[0] != '|') {
            in_table = false;
            continue;
        }
        size_t open = line.find('`');
        size_t bar = line.find('|', 1);
        if (open == std::string::npos || open > bar)
            continue;  // the |---| line
        size_t close = line.find('`', open + 1);
        if (close == std::string::npos)
            continue;
        std::string name = line.substr(open + 1, close - open - 1);
        names->insert(name.substr(0, name.find(' ')));
    }
    return seen_table;
}

int check_readme(const std::string& readme_path, const std::string& heading, const std::string& program)
{
    std::string readme, help;
    if (!read_file(readme_path, &readme)) {
        fprintf(stderr, "vantle-mkman: cannot read %s\n", readme_path.c_str());
        return 1;
    }
    if (!run(program, "--help", &help)) {
        fprintf(stderr, "vantle-mkman: %s --help failed\n", program.c_str());
        return 1;
    }
    std::set<std::string> in_readme, in_help;
    if (!readme_options(readme, heading, &in_readme)) {
        fprintf(stderr, "vantle-mkman: no option table under \"%s\" in %s\n", heading.c_str(), readme_path.c_str());
        return 1;
    }
    for (const Option& o : parse_help(help))
        in_help.insert(o.name());
    int differences = 0;
    for (const std::string& name : in_help)
        if (!in_readme.count(name)) {
            printf("%s: in --help, not in the table under \"%s\"\n", name.c_str(), heading.c_str());
            differences++;
        }
    for (const std::string& name : in_readme)
        if (!in_help.count(name)) {
            printf("%s: in the table under \"%s\", not in --help\n", name.c_str(), heading.c_str());
            differences++;
        }
    printf("%zu options in --help, %zu in the README table, %d differences\n", in_help.size(), in_readme.size(),
           differences);
    return differences == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && strcmp(argv[1], "--readme") == 0)
        return check_readme(argv[2], argv[3], argv[4]);
    if (argc == 4)
        return make_page(argv[1], argv[2], argv[3]);
    fprintf(stderr,
            "usage: vantle-mkman PROGRAM TEMPLATE OUTPUT\n"
            "       vantle-mkman --readme README HEADING PROGRAM\n");
    return 2;
}
