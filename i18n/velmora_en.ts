<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>checker</name>
    <message numerus="yes">
        <source>%1: %n error(s), %2</source>
        <extracomment>%1 is the scenario&apos;s path, %2 the count of warnings (&quot;%n warning(s)&quot;)</extracomment>
        <translation>
            <numerusform>%1: %n error, %2</numerusform>
            <numerusform>%1: %n errors, %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n warning(s)</source>
        <translation>
            <numerusform>%n warning</numerusform>
            <numerusform>%n warnings</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>no path from the top reaches this line, nor the %n line(s) after it</source>
        <translation>
            <numerusform>no path from the top reaches this line, nor the %n line after it</numerusform>
            <numerusform>no path from the top reaches this line, nor the %n lines after it</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>language server</name>
    <message numerus="yes">
        <source>label &quot;%1&quot; on line %2: %n jump(s) and %3 lead to it; a path from the top reaches it</source>
        <extracomment>%1 is the label&apos;s name, %2 its line, %n the count of jumps, %3 the count of choices (&quot;%n choice(s)&quot;)</extracomment>
        <translation>
            <numerusform>label &quot;%1&quot; on line %2: %n jump and %3 lead to it; a path from the top reaches it</numerusform>
            <numerusform>label &quot;%1&quot; on line %2: %n jumps and %3 lead to it; a path from the top reaches it</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>label &quot;%1&quot; on line %2: %n jump(s) and %3 lead to it; no path from the top reaches it</source>
        <translation>
            <numerusform>label &quot;%1&quot; on line %2: %n jump and %3 lead to it; no path from the top reaches it</numerusform>
            <numerusform>label &quot;%1&quot; on line %2: %n jumps and %3 lead to it; no path from the top reaches it</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n choice(s)</source>
        <translation>
            <numerusform>%n choice</numerusform>
            <numerusform>%n choices</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>script</name>
    <message numerus="yes">
        <source>choice %1 has no label: its group has %n &quot;#branch&quot; line(s), so the choice numbers must run from 1 to %n</source>
        <extracomment>%1 is the choice number, %n the count of &quot;#branch&quot; lines in its group</extracomment>
        <translation>
            <numerusform>choice %1 has no label: its group has %n &quot;#branch&quot; line, so the choice numbers must run from 1 to %n</numerusform>
            <numerusform>choice %1 has no label: its group has %n &quot;#branch&quot; lines, so the choice numbers must run from 1 to %n</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>story views</name>
    <message numerus="yes">
        <source>there is no such line: the script has %n line(s)</source>
        <translation>
            <numerusform>there is no such line: the script has %n line</numerusform>
            <numerusform>there is no such line: the script has %n lines</numerusform>
        </translation>
    </message>
</context>
</TS>
