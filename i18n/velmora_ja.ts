<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>checker</name>
    <message>
        <source>a label is &quot;## NAME&quot;, with one space after &quot;##&quot;</source>
        <translation>ラベルは「## NAME」で、「##」の後に半角スペースが1つ入る</translation>
    </message>
    <message>
        <source>a name holding &quot;\n&quot; matches no name a &quot;#jump&quot; or &quot;#branch&quot; gives</source>
        <translation>「\n」を含む名前は、「#jump」や「#branch」で指定できるどの名前とも一致しない</translation>
    </message>
    <message>
        <source>%1 is part of its name, as a label line holds no comment; put the comment on a line of its own</source>
        <translation>ラベル行にはコメントを書けないため、%1は名前の一部になる。コメントは別の行に書く</translation>
    </message>
    <message>
        <source>its name holds a space, and the fields that name a label cannot</source>
        <translation>名前にスペースが含まれているが、ラベルを指定するフィールドにはスペースを書けない</translation>
    </message>
    <message>
        <source>no field of a &quot;#jump&quot; or &quot;#branch&quot; line gives its name</source>
        <translation>その名前を指定する「#jump」行や「#branch」行のフィールドがない</translation>
    </message>
    <message>
        <source>unknown keyword %1 differs from &quot;%2&quot; only in case, so the line is passed over; did you mean %2?</source>
        <translation>不明なキーワード%1は「%2」と大文字・小文字だけが異なるため、この行は読み飛ばされる。%2ではないか</translation>
    </message>
    <message>
        <source>%1 starts with a full-width &quot;＃&quot;, so the line is shown as text; did you mean %2?</source>
        <translation>%1は全角の「＃」で始まるため、この行はテキストとして表示される。%2ではないか</translation>
    </message>
    <message>
        <source>this text needs more than the message box&apos;s five lines; the rest is cut off</source>
        <translation>このテキストはメッセージ欄の5行に収まらない。はみ出した部分は表示されない</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; finds the file &quot;%2&quot; only where file names ignore case and trailing dots and spaces (as on Windows), and elsewhere none: name it &quot;%2&quot;</source>
        <translation>画像「%1」がファイル「%2」を見つけるのは、ファイル名の大文字・小文字や末尾の点・スペースを区別しないシステム（Windowsなど）だけで、ほかのシステムでは見つからない。「%2」と書く</translation>
    </message>
    <message>
        <source>choice number %1 puts its button below the window; it shows only in an enlarged window</source>
        <translation>選択肢番号%1の選択肢ボタンはウィンドウの下にはみ出す。ウィンドウを大きくしたときだけ表示される</translation>
    </message>
    <message>
        <source>choice number %1 puts its button over the message box</source>
        <translation>選択肢番号%1の選択肢ボタンはメッセージ欄に重なる</translation>
    </message>
    <message>
        <source>caption %1 is wider than its button</source>
        <translation>選択肢の文言%1が選択肢ボタンの幅に収まらない</translation>
    </message>
    <message>
        <source>caption %1 makes its button taller than the %2-pixel rows of the choices, so it covers the button in the row below</source>
        <translation>選択肢の文言%1のため、選択肢ボタンが選択肢の行の高さ%2ピクセルを超え、下の行の選択肢ボタンに重なる</translation>
    </message>
    <message>
        <source>the last field %1 is not &quot;n&quot;, so the step reads on after this choice; did you mean n?</source>
        <translation>最後のフィールド%1が「n」ではないため、この選択肢の後も次へ進む。nではないか</translation>
    </message>
    <message>
        <source>%1 is not a label line: a label is &quot;## NAME&quot;, with one space after &quot;##&quot;</source>
        <translation>%1はラベル行ではない。ラベルは「## NAME」で、「##」の後に半角スペースが1つ入る</translation>
    </message>
    <message>
        <source>%1 is a label that no jump can reach: %2</source>
        <translation>%1はどのジャンプからも到達できないラベル：%2</translation>
    </message>
    <message>
        <source>label %1 is already on line %2; every jump to it goes there, so this one is never jumped to</source>
        <translation>ラベル%1はすでに%2行目にある。そこへのジャンプはすべて%2行目に行くため、このラベルにジャンプすることはない</translation>
    </message>
    <message>
        <source>no label line is &quot;## %1&quot;, so pressing this choice leads nowhere</source>
        <translation>「## %1」というラベル行がないため、この選択肢をクリックしてもどこにも進まない</translation>
    </message>
    <message>
        <source>no label line is &quot;## %1&quot;, so this jump is passed over</source>
        <translation>「## %1」というラベル行がないため、このジャンプは読み飛ばされる</translation>
    </message>
    <message>
        <source>choice number %1 is already given on line %2 of this group, so this button lies over that one and both lead to the label on line %3 (%4)</source>
        <translation>選択肢番号%1はこのグループの%2行目ですでに使われている。この選択肢ボタンはそちらに重なり、どちらも%3行目のラベル（%4）に進む</translation>
    </message>
    <message>
        <source>the choice numbers of this group are out of order: choice %1 leads to the label on line %2 (%3), not to %4</source>
        <translation>このグループの選択肢番号の順序が乱れている。選択肢%1は%4ではなく%2行目のラベル（%3）に進む</translation>
    </message>
    <message>
        <source>no path from the top reaches this line</source>
        <translation>先頭からこの行に至る道筋がない</translation>
    </message>
    <message>
        <source>the check stopped following the paths of the play here, after reading %1 lines and choice buttons; lines past it may hold faults it did not see</source>
        <translation>チェッカーは行と選択肢ボタンを%1個読んだところで、ここで道筋をたどるのをやめた。この先の行には見落とした誤りがあるかもしれない</translation>
    </message>
    <message numerus="yes">
        <source>%1: %n error(s), %2</source>
        <extracomment>%1 is the scenario&apos;s path, %2 the count of warnings (&quot;%n warning(s)&quot;)</extracomment>
        <translation>
            <numerusform>%1: エラー%n件、%2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n warning(s)</source>
        <translation>
            <numerusform>警告%n件</numerusform>
        </translation>
    </message>
    <message>
        <source>the file starts with a byte-order mark, which makes this label line a text line; save the file as UTF-8 without a byte-order mark</source>
        <translation>ファイルの先頭にBOM（バイトオーダーマーク）があるため、このラベル行はテキスト行になる。ファイルをBOMなしのUTF-8で保存する</translation>
    </message>
    <message>
        <source>the file starts with a byte-order mark, which makes this command a text line; save the file as UTF-8 without a byte-order mark</source>
        <translation>ファイルの先頭にBOM（バイトオーダーマーク）があるため、このコマンドはテキスト行になる。ファイルをBOMなしのUTF-8で保存する</translation>
    </message>
    <message>
        <source>an invisible character, U+%1, stands before the &quot;#&quot;, which makes this label line a text line that no jump finds; delete it</source>
        <extracomment>%1 is the character&apos;s code in hex, such as 200B</extracomment>
        <translation>「#」の前に見えない文字U+%1があるため、このラベル行はどのジャンプからも見つからないテキスト行になる。この文字を削除する</translation>
    </message>
    <message>
        <source>an invisible character, U+%1, stands before the &quot;#&quot;, which makes this command a text line shown as it is; delete it</source>
        <translation>「#」の前に見えない文字U+%1があるため、このコマンドはそのまま表示されるテキスト行になる。この文字を削除する</translation>
    </message>
    <message>
        <source>slot %1 is not L, R or C; the picture goes to the centre</source>
        <extracomment>%1 is the slot as the script gives it, quoted; %2 the letter it differs from only in case</extracomment>
        <translation>位置%1はL、R、Cのどれでもない。画像は中央に置かれる</translation>
    </message>
    <message>
        <source>slot %1 is not L, R or C; the picture goes to the centre; did you mean %2?</source>
        <translation>位置%1はL、R、Cのどれでもない。画像は中央に置かれる。%2ではないか</translation>
    </message>
    <message>
        <source>no label line is &quot;## %1&quot;, so pressing this choice leads nowhere; &quot;## %2&quot; differs from it only in white space (field 4 of &quot;#branch&quot; is not trimmed)</source>
        <extracomment>%1 is the missing label&apos;s name, %2 the name of a label that differs from it only in white space</extracomment>
        <translation>「## %1」というラベル行がないため、この選択肢をクリックしてもどこにも進まない。「## %2」とは空白だけが異なる（#branch の4番目のフィールドの前後の空白は取り除かれない）</translation>
    </message>
    <message>
        <source>no label line is &quot;## %1&quot;, so this jump is passed over; &quot;## %2&quot; differs from it only in white space</source>
        <translation>「## %1」というラベル行がないため、このジャンプは読み飛ばされる。「## %2」とは空白だけが異なる</translation>
    </message>
    <message numerus="yes">
        <source>no path from the top reaches this line, nor the %n line(s) after it</source>
        <translation>
            <numerusform>先頭からこの行にも、その後の%n行にも至る道筋がない</numerusform>
        </translation>
    </message>
    <message>
        <source>unknown keyword %1: &quot;%2&quot; is followed by a tab, which does not separate fields, so the line is passed over; put a space after &quot;%2&quot;</source>
        <translation>不明なキーワード%1：「%2」の後に続くタブはフィールドの区切りにならないため、この行は読み飛ばされる。「%2」の後に半角スペースを入れる</translation>
    </message>
    <message>
        <source>unknown keyword %1: &quot;%2&quot; is followed by an ideographic space, which does not separate fields, so the line is passed over; put a space after &quot;%2&quot;</source>
        <translation>不明なキーワード%1：「%2」の後に続く全角スペースはフィールドの区切りにならないため、この行は読み飛ばされる。「%2」の後に半角スペースを入れる</translation>
    </message>
    <message>
        <source>unknown keyword %1: &quot;%2&quot; is followed by U+%3, which does not separate fields, so the line is passed over; put a space after &quot;%2&quot;</source>
        <extracomment>%3 is the character&apos;s code in hex, such as 00A0</extracomment>
        <translation>不明なキーワード%1：「%2」の後に続くU+%3はフィールドの区切りにならないため、この行は読み飛ばされる。「%2」の後に半角スペースを入れる</translation>
    </message>
    <message>
        <source>unknown keyword %1, so the line is passed over; did you mean %2, without %3?</source>
        <extracomment>%3 names the invisible characters left out, such as &quot;U+200B ZERO WIDTH SPACE&quot;</extracomment>
        <translation>不明なキーワード%1のため、この行は読み飛ばされる。%3を除いた%2ではないか</translation>
    </message>
    <message>
        <source>unknown keyword %1, so the line is passed over; did you mean %2?</source>
        <translation>不明なキーワード%1のため、この行は読み飛ばされる。%2ではないか</translation>
    </message>
    <message>
        <source>no label line is &quot;## %1&quot;, so pressing this choice leads nowhere; did you mean %2, without %3?</source>
        <extracomment>%1 is the missing label&apos;s name; %2 spells the label meant, %3 names the invisible characters left out</extracomment>
        <translation>「## %1」というラベル行がないため、この選択肢をクリックしてもどこにも進まない。%3を除いた%2ではないか</translation>
    </message>
    <message>
        <source>no label line is &quot;## %1&quot;, so this jump is passed over; did you mean %2, without %3?</source>
        <translation>「## %1」というラベル行がないため、このジャンプは読み飛ばされる。%3を除いた%2ではないか</translation>
    </message>
    <message>
        <source>no label line is &quot;## %1&quot;, so pressing this choice leads nowhere; did you mean %2?</source>
        <extracomment>%1 is the missing label&apos;s name; %2 spells the label meant</extracomment>
        <translation>「## %1」というラベル行がないため、この選択肢をクリックしてもどこにも進まない。%2ではないか</translation>
    </message>
    <message>
        <source>no label line is &quot;## %1&quot;, so this jump is passed over; did you mean %2?</source>
        <translation>「## %1」というラベル行がないため、このジャンプは読み飛ばされる。%2ではないか</translation>
    </message>
    <message>
        <source>%1 followed by %2</source>
        <extracomment>%1 and %2 are pieces of a spelling: a quoted run of letters or the name of an invisible character</extracomment>
        <translation>%1に続けて%2</translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <extracomment>%1 and %2 are names of invisible characters, such as &quot;U+200B ZERO WIDTH SPACE&quot;, in a list</extracomment>
        <translation>%1、%2</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; cannot be opened on Windows, which takes &quot;%2&quot; for the device %3 in every folder; give the file another name</source>
        <translation>画像「%1」はWindowsでは開けない。Windowsはどのフォルダーでも「%2」をデバイス%3とみなす。ファイルに別の名前を付ける</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; cannot be opened on Windows 10 and earlier, which take &quot;%2&quot; for the device %3 whatever its extension; give the file another name</source>
        <translation>画像「%1」はWindows 10以前では開けない。これらは拡張子にかかわらず「%2」をデバイス%3とみなす。ファイルに別の名前を付ける</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; reads a folder only on Windows, where a backslash parts a name, and elsewhere names one file; write &quot;%2&quot;, as &quot;/&quot; parts it on every system</source>
        <translation>画像「%1」がフォルダーを読むのは、バックスラッシュで名前を区切るWindowsだけで、ほかのシステムでは1つのファイル名になる。どのシステムでも「/」で区切られるので「%2」と書く</translation>
    </message>
</context>
<context>
    <name>language server</name>
    <message>
        <source>label &quot;%1&quot; on line %2: no jump or choice can name it</source>
        <translation>%2行目のラベル「%1」：どのジャンプや選択肢からも指定できない</translation>
    </message>
    <message>
        <source>label &quot;%1&quot; on line %2: every jump to it goes to line %3, the first label of that name</source>
        <translation>%2行目のラベル「%1」：このラベルへのジャンプはすべて、同じ名前の最初のラベルがある%3行目に行く</translation>
    </message>
    <message>
        <source>%1 picture, %2 × %3 pixels</source>
        <translation>%1画像、%2 × %3ピクセル</translation>
    </message>
    <message>
        <source>label on line %1</source>
        <translation>%1行目のラベル</translation>
    </message>
    <message>
        <source>left slot</source>
        <translation>左の位置</translation>
    </message>
    <message>
        <source>centre slot</source>
        <translation>中央の位置</translation>
    </message>
    <message>
        <source>right slot</source>
        <translation>右の位置</translation>
    </message>
    <message>
        <source>no label line is &quot;## %1&quot;</source>
        <translation>「## %1」というラベル行がない</translation>
    </message>
    <message>
        <source>this text needs more than the message box&apos;s %1 lines; the rest is cut off</source>
        <translation>このテキストはメッセージ欄の%1行に収まらない。はみ出した部分は表示されない</translation>
    </message>
    <message>
        <source>this text fills %1 of the message box&apos;s %2 lines</source>
        <translation>このテキストはメッセージ欄の%2行のうち%1行を使う</translation>
    </message>
    <message>
        <source>Replace with %1</source>
        <translation>%1に置き換え</translation>
    </message>
    <message>
        <source>a label name cannot be empty</source>
        <translation>ラベル名を空にはできない</translation>
    </message>
    <message>
        <source>a label name cannot hold a space: a command&apos;s fields are cut at spaces</source>
        <translation>ラベル名にスペースは使えない。コマンドのフィールドはスペースで区切られる</translation>
    </message>
    <message>
        <source>a label name cannot hold a line break</source>
        <translation>ラベル名に改行は使えない</translation>
    </message>
    <message>
        <source>a label name cannot hold &quot;\n&quot;: no jump reaches such a label</source>
        <translation>ラベル名に「\n」は使えない。そのようなラベルにはどのジャンプも到達しない</translation>
    </message>
    <message>
        <source>a label name cannot start or end with white space, which a label line trims</source>
        <translation>ラベル名の先頭や末尾に空白は使えない。ラベル行では前後の空白が取り除かれる</translation>
    </message>
    <message>
        <source>there is no label name here</source>
        <translation>ここにラベル名はない</translation>
    </message>
    <message>
        <source>label &quot;%1&quot; is already on line %2, where the jumps would then lead</source>
        <translation>ラベル「%1」はすでに%2行目にあり、ジャンプはそちらに進むことになる</translation>
    </message>
    <message>
        <source>there is no play &quot;%1&quot;</source>
        <translation>プレイ「%1」はない</translation>
    </message>
    <message>
        <source>the text has changed since the play began</source>
        <translation>プレイを始めた後にテキストが変更された</translation>
    </message>
    <message>
        <source>&quot;input&quot; is none of &quot;press&quot;, &quot;back&quot;, &quot;restart&quot; and {&quot;choice&quot;: R}</source>
        <translation>「input」が「press」、「back」、「restart」、{&quot;choice&quot;: R}のどれでもない</translation>
    </message>
    <message>
        <source>not a request</source>
        <translation>リクエストではない</translation>
    </message>
    <message>
        <source>the server is not initialized</source>
        <translation>サーバーが初期化されていない</translation>
    </message>
    <message>
        <source>the server is shut down</source>
        <translation>サーバーは終了している</translation>
    </message>
    <message>
        <source>unknown method &quot;%1&quot;</source>
        <translation>不明なメソッド「%1」</translation>
    </message>
    <message>
        <source>the server is already initialized</source>
        <translation>サーバーはすでに初期化されている</translation>
    </message>
    <message>
        <source>&quot;text&quot; is not a string</source>
        <translation>「text」が文字列ではない</translation>
    </message>
    <message>
        <source>the document &quot;%1&quot; is not open</source>
        <translation>ドキュメント「%1」が開かれていない</translation>
    </message>
    <message>
        <source>the document has changed since</source>
        <translation>その後ドキュメントが変更された</translation>
    </message>
    <message>
        <source>the request is cancelled</source>
        <translation>リクエストは取り消された</translation>
    </message>
    <message>
        <source>this server makes no pictures</source>
        <translation>このサーバーは画像を作らない</translation>
    </message>
    <message>
        <source>the picture cannot be made into a PNG</source>
        <translation>画像をPNGにできない</translation>
    </message>
    <message numerus="yes">
        <source>label &quot;%1&quot; on line %2: %n jump(s) and %3 lead to it; a path from the top reaches it</source>
        <extracomment>%1 is the label&apos;s name, %2 its line, %n the count of jumps, %3 the count of choices (&quot;%n choice(s)&quot;)</extracomment>
        <translation>
            <numerusform>%2行目のラベル「%1」：ジャンプ%n件と%3がここに進む。先頭からここに至る道筋がある</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>label &quot;%1&quot; on line %2: %n jump(s) and %3 lead to it; no path from the top reaches it</source>
        <translation>
            <numerusform>%2行目のラベル「%1」：ジャンプ%n件と%3がここに進む。先頭からここに至る道筋はない</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n choice(s)</source>
        <translation>
            <numerusform>選択肢%n件</numerusform>
        </translation>
    </message>
    <message>
        <source>the player refuses it: %1</source>
        <extracomment>%1 is the player&apos;s report on the picture</extracomment>
        <translation>プレイヤーはこの画像を受け付けない：%1</translation>
    </message>
    <message>
        <source>the message is not JSON: %1</source>
        <translation>メッセージがJSONではない：%1</translation>
    </message>
    <message>
        <source>%1 bytes that start no message were skipped up to the next message header.</source>
        <translation>メッセージの始まりではない%1バイトを、次のメッセージヘッダーまで読み飛ばした</translation>
    </message>
    <message>
        <source>A message ended after %1 bytes, before the %2 that its Content-Length claims, where the next message header starts; it is not read.</source>
        <translation>メッセージがContent-Lengthの示す%2バイトに達する前に、%1バイトで終わり、そこから次のメッセージヘッダーが始まっている。このメッセージは読まない</translation>
    </message>
    <message>
        <source>A message header has a Content-Length that is no byte count up to %1; the message is skipped.</source>
        <translation>メッセージヘッダーのContent-Lengthが%1以下のバイト数ではない。このメッセージは読み飛ばす</translation>
    </message>
    <message>
        <source>A message header has no Content-Length; the message is skipped.</source>
        <translation>メッセージヘッダーにContent-Lengthがない。このメッセージは読み飛ばす</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a whole number from 0 to %2</source>
        <translation>「%1」が0～%2の整数ではない</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a position with a line and a character</source>
        <translation>「%1」がlineとcharacterを持つ位置ではない</translation>
    </message>
    <message>
        <source>&quot;play&quot; is not a string: a play is named by the id that velmora/play/start answered</source>
        <translation>「play」が文字列ではない。プレイはvelmora/play/startが返したIDで指定する</translation>
    </message>
    <message>
        <source>the play &quot;%1&quot; was let go: only the last %2 plays are kept</source>
        <translation>プレイ「%1」は破棄された。保持されるのは最新の%2件のプレイだけ</translation>
    </message>
    <message>
        <source>&quot;choice&quot; is no row: a row is a whole number from 1 to %1, as the keys choose</source>
        <translation>「choice」が行ではない。行は、キーで選ぶときと同じく1～%1の整数</translation>
    </message>
</context>
<context>
    <name>picture file</name>
    <message>
        <source>the picture file name is empty</source>
        <translation>画像ファイル名が空</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a damaged GIF file (its pixel data is garbled: code %2 comes before it is defined)</source>
        <translation>画像「%1」は壊れたGIFファイル（ピクセルデータが壊れている：コード%2が定義される前に使われている）</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a truncated GIF file</source>
        <translation>画像「%1」は途中で切れたGIFファイル</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a damaged GIF file (it holds no picture)</source>
        <translation>画像「%1」は壊れたGIFファイル（画像を含まない）</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a damaged GIF file (its LZW code size is %2; GIF allows 2 to 8)</source>
        <translation>画像「%1」は壊れたGIFファイル（LZWコードサイズが%2だが、GIFで使えるのは2～8）</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a damaged GIF file (its pixel data holds more than its %2 pixels)</source>
        <translation>画像「%1」は壊れたGIFファイル（ピクセルデータが%2ピクセルより多い）</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a damaged GIF file (its pixel data stops after %2 of its %3 pixels)</source>
        <translation>画像「%1」は壊れたGIFファイル（ピクセルデータが%3ピクセル中%2ピクセルで終わっている）</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a damaged %2 file (its header is cut short)</source>
        <translation>画像「%1」は壊れた%2ファイル（ヘッダーが途中で切れている）</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a damaged %2 file (it holds a sample of %3, over the largest value its header allows, %4)</source>
        <translation>画像「%1」は壊れた%2ファイル（ヘッダーが許す最大値%4を超えるサンプル値%3を含む）</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is an AVIF picture; Velmora reads PNG, GIF, PPM and PGM</source>
        <translation>画像「%1」はAVIF画像。Velmoraが読めるのはPNG、GIF、PPM、PGM</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a HEIF picture; Velmora reads PNG, GIF, PPM and PGM</source>
        <translation>画像「%1」はHEIF画像。Velmoraが読めるのはPNG、GIF、PPM、PGM</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a JPEG picture; Velmora reads PNG, GIF, PPM and PGM</source>
        <translation>画像「%1」はJPEG画像。Velmoraが読めるのはPNG、GIF、PPM、PGM</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a BMP picture; Velmora reads PNG, GIF, PPM and PGM</source>
        <translation>画像「%1」はBMP画像。Velmoraが読めるのはPNG、GIF、PPM、PGM</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a WebP picture; Velmora reads PNG, GIF, PPM and PGM</source>
        <translation>画像「%1」はWebP画像。Velmoraが読めるのはPNG、GIF、PPM、PGM</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a TIFF picture; Velmora reads PNG, GIF, PPM and PGM</source>
        <translation>画像「%1」はTIFF画像。Velmoraが読めるのはPNG、GIF、PPM、PGM</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is an icon file; Velmora reads PNG, GIF, PPM and PGM</source>
        <translation>画像「%1」はアイコンファイル。Velmoraが読めるのはPNG、GIF、PPM、PGM</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a PBM bitmap; Velmora reads PNG, GIF, PPM and PGM</source>
        <translation>画像「%1」はPBMビットマップ。Velmoraが読めるのはPNG、GIF、PPM、PGM</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a Photoshop file; Velmora reads PNG, GIF, PPM and PGM</source>
        <translation>画像「%1」はPhotoshopファイル。Velmoraが読めるのはPNG、GIF、PPM、PGM</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is an SVG picture; Velmora reads PNG, GIF, PPM and PGM</source>
        <translation>画像「%1」はSVG画像。Velmoraが読めるのはPNG、GIF、PPM、PGM</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is an empty file; Velmora reads PNG, GIF, PPM and PGM</source>
        <translation>画像「%1」は空のファイル。Velmoraが読めるのはPNG、GIF、PPM、PGM</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is not a picture Velmora reads (PNG, GIF, PPM or PGM)</source>
        <translation>画像「%1」はVelmoraが読める画像（PNG、GIF、PPM、PGM）ではない</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a damaged or truncated %2 file (%3)</source>
        <translation>画像「%1」は壊れているか途中で切れた%2ファイル（%3）</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is not a regular file (a device, a pipe or the like), so it is not read</source>
        <translation>画像「%1」は通常のファイルではない（デバイスやパイプなど）ため、読み込まない</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; cannot be read: %2</source>
        <translation>画像「%1」を読み込めない：%2</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is over %2 MB, too large for a picture</source>
        <translation>画像「%1」は%2 MBを超えていて、画像としては大きすぎる</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is %2 x %3 pixels, larger than Velmora decodes (%4 pixels a side at most)</source>
        <translation>画像「%1」は%2 x %3ピクセルで、Velmoraが読み込める大きさ（1辺%4ピクセルまで）を超える</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is %2 x %3 pixels, larger than Velmora decodes (%4 megapixels at most)</source>
        <translation>画像「%1」は%2 x %3ピクセルで、Velmoraが読み込める大きさ（%4メガピクセルまで）を超える</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; holds a NUL character, which no file name can</source>
        <translation>画像「%1」の名前にNUL文字が含まれているが、ファイル名にNUL文字は使えない</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is not in the working directory</source>
        <translation>画像「%1」が作業フォルダーにない</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a directory, not a picture file</source>
        <translation>画像「%1」はフォルダーで、画像ファイルではない</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a truncated PNG file</source>
        <translation>画像「%1」は途中で切れたPNGファイル</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is larger than Velmora decodes (%2 pixels a side at most)</source>
        <translation>画像「%1」はVelmoraが読み込める大きさ（1辺%2ピクセルまで）を超える</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a damaged PNG file (%2)</source>
        <translation>画像「%1」は壊れたPNGファイル（%2）</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; cannot be decoded: out of memory</source>
        <translation>画像「%1」をデコードできない：メモリが足りない</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; cannot be decoded: unexpected row layout</source>
        <translation>画像「%1」をデコードできない：行の配置が想定外</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a damaged %2 file (its width is &quot;%3&quot;, not a whole number from 1 up)</source>
        <translation>画像「%1」は壊れた%2ファイル（幅が「%3」で、1以上の整数ではない）</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a damaged %2 file (its height is &quot;%3&quot;, not a whole number from 1 up)</source>
        <translation>画像「%1」は壊れた%2ファイル（高さが「%3」で、1以上の整数ではない）</translation>
    </message>
    <message>
        <source>picture &quot;%1&quot; is a symbolic link that loops back on itself (or leads through too many links), so it finds no file</source>
        <translation>画像「%1」は自分自身に戻る（または多すぎるリンクを経由する）シンボリックリンクで、ファイルが見つからない</translation>
    </message>
</context>
<context>
    <name>scenario file</name>
    <message>
        <source>invalid UTF-8 at byte %1 of the line (%2); the file must be saved as UTF-8</source>
        <extracomment>%1 is the byte&apos;s column in the line, %2 the bytes in hex such as &quot;0x82 0xa0&quot;</extracomment>
        <translation>行の%1バイト目が不正なUTF-8（%2）。ファイルはUTF-8で保存する必要がある</translation>
    </message>
    <message>
        <source>invalid UTF-8; the file must be saved as UTF-8</source>
        <translation>不正なUTF-8。ファイルはUTF-8で保存する必要がある</translation>
    </message>
    <message>
        <source>no such file in the working directory</source>
        <translation>作業フォルダーにこのファイルがない</translation>
    </message>
    <message>
        <source>no such file</source>
        <translation>このファイルがない</translation>
    </message>
    <message>
        <source>cannot be read: %1</source>
        <translation>読み込めない：%1</translation>
    </message>
    <message>
        <source>invalid UTF-8 at byte %1 of the line (%2); the file is saved as UTF-16 LE, by its byte-order mark, and must be saved as UTF-8</source>
        <extracomment>%1 is the byte&apos;s column in the line, %2 the bytes in hex such as &quot;0x82 0xa0&quot;</extracomment>
        <translation>行の%1バイト目が不正なUTF-8（%2）。BOMから見てファイルはUTF-16 LEで保存されている。UTF-8で保存する必要がある</translation>
    </message>
    <message>
        <source>invalid UTF-8 at byte %1 of the line (%2); the file is saved as UTF-16 BE, by its byte-order mark, and must be saved as UTF-8</source>
        <extracomment>%1 is the byte&apos;s column in the line, %2 the bytes in hex such as &quot;0x82 0xa0&quot;</extracomment>
        <translation>行の%1バイト目が不正なUTF-8（%2）。BOMから見てファイルはUTF-16 BEで保存されている。UTF-8で保存する必要がある</translation>
    </message>
    <message>
        <source>invalid UTF-8 at byte %1 of the line (%2); the file seems to be saved as Shift-JIS, by its bytes, and must be saved as UTF-8</source>
        <extracomment>%1 is the byte&apos;s column in the line, %2 the bytes in hex such as &quot;0x82 0xa0&quot;</extracomment>
        <translation>行の%1バイト目が不正なUTF-8（%2）。バイト列から見てファイルはShift-JISで保存されているらしい。UTF-8で保存する必要がある</translation>
    </message>
    <message>
        <source>has more than %1 lines, the most Velmora reads as a scenario</source>
        <translation>Velmoraがシナリオとして読める最大の行数%1行を超える</translation>
    </message>
    <message>
        <source>%1: no such file in the working directory</source>
        <translation>%1: 作業フォルダーにこのファイルがない</translation>
    </message>
    <message>
        <source>%1: no such file</source>
        <translation>%1: このファイルがない</translation>
    </message>
    <message>
        <source>%1: is a directory, not a scenario file</source>
        <translation>%1: フォルダーで、シナリオファイルではない</translation>
    </message>
    <message>
        <source>the file is a directory, not a scenario file</source>
        <translation>このファイルはフォルダーで、シナリオファイルではない</translation>
    </message>
    <message>
        <source>%1: is not a regular file (a device, a pipe or the like); the scenario must be a text file saved on disk</source>
        <translation>%1: 通常のファイルではない（デバイスやパイプなど）。シナリオはディスクに保存されたテキストファイルである必要がある</translation>
    </message>
    <message>
        <source>the file is not a regular file (a device, a pipe or the like); the scenario must be a text file saved on disk</source>
        <translation>このファイルは通常のファイルではない（デバイスやパイプなど）。シナリオはディスクに保存されたテキストファイルである必要がある</translation>
    </message>
    <message>
        <source>%1: cannot be read: %2</source>
        <translation>%1: 読み込めない：%2</translation>
    </message>
    <message>
        <source>%1: is %2 bytes, more than this computer&apos;s memory can hold</source>
        <extracomment>%1 is the file, %2 a number of bytes</extracomment>
        <translation>%1: %2バイトあり、このコンピューターのメモリに収まらない</translation>
    </message>
    <message>
        <source>the file is %1 bytes, more than this computer&apos;s memory can hold</source>
        <translation>このファイルは%1バイトあり、このコンピューターのメモリに収まらない</translation>
    </message>
    <message>
        <source>%1: has more than %2 lines, the most Velmora reads as a scenario</source>
        <extracomment>%1 is the file, %2 a number of lines</extracomment>
        <translation>%1: Velmoraがシナリオとして読める最大の行数%2行を超える</translation>
    </message>
    <message>
        <source>%1: is a symbolic link that loops back on itself (or leads through too many links), so it finds no file</source>
        <translation>%1: 自分自身に戻る（または多すぎるリンクを経由する）シンボリックリンクで、ファイルが見つからない</translation>
    </message>
    <message>
        <source>the file is a symbolic link that loops back on itself (or leads through too many links), so it finds no file</source>
        <translation>このファイルは自分自身に戻る（または多すぎるリンクを経由する）シンボリックリンクで、ファイルが見つからない</translation>
    </message>
    <message>
        <source>%1: is larger than %2 GB, the most Velmora reads as a scenario</source>
        <extracomment>%1 is the file, %2 a number of gigabytes</extracomment>
        <translation>%1: Velmoraがシナリオとして読める最大の大きさ%2 GBを超える</translation>
    </message>
    <message>
        <source>%1: is larger than %2 bytes, the most Velmora reads as a scenario</source>
        <extracomment>%1 is the file, %2 a number of bytes</extracomment>
        <translation>%1: Velmoraがシナリオとして読める最大の大きさ%2バイトを超える</translation>
    </message>
    <message>
        <source>the file is larger than %1 GB, the most Velmora reads as a scenario</source>
        <extracomment>%1 is a number of gigabytes</extracomment>
        <translation>このファイルは、Velmoraがシナリオとして読める最大の大きさ%1 GBを超える</translation>
    </message>
    <message>
        <source>the file is larger than %1 bytes, the most Velmora reads as a scenario</source>
        <extracomment>%1 is a number of bytes</extracomment>
        <translation>このファイルは、Velmoraがシナリオとして読める最大の大きさ%1バイトを超える</translation>
    </message>
</context>
<context>
    <name>script</name>
    <message>
        <source>choice number &quot;%1&quot; is not a whole number</source>
        <translation>選択肢番号「%1」が整数ではない</translation>
    </message>
    <message>
        <source>choice number %1 is out of range; it must be 1 to %2</source>
        <translation>選択肢番号%1が範囲外。1～%2にする必要がある</translation>
    </message>
    <message>
        <source>empty line; a press that reaches it shows nothing</source>
        <translation>空の行。クリックしてここに来ても何も表示されない</translation>
    </message>
    <message>
        <source>the script ends here without &quot;#end&quot;</source>
        <translation>「#end」がないままシナリオがここで終わる</translation>
    </message>
    <message>
        <source>the script loops back to &quot;## %1&quot; without a line that waits for the reader</source>
        <translation>読み手を待つ行がないまま、シナリオが「## %1」に戻ってループする</translation>
    </message>
    <message numerus="yes">
        <source>choice %1 has no label: its group has %n &quot;#branch&quot; line(s), so the choice numbers must run from 1 to %n</source>
        <extracomment>%1 is the choice number, %n the count of &quot;#branch&quot; lines in its group</extracomment>
        <translation>
            <numerusform>選択肢%1に対応するラベルがない。このグループの「#branch」行は%n行なので、選択肢番号は1～%nにする必要がある</numerusform>
        </translation>
    </message>
    <message>
        <source>&quot;#back&quot; needs a picture file name: #back NAME</source>
        <translation>「#back」には画像ファイル名が必要：#back NAME</translation>
    </message>
    <message>
        <source>&quot;#putChar&quot; needs a picture file name and a slot: #putChar NAME L|R|C</source>
        <translation>「#putChar」には画像ファイル名と位置が必要：#putChar NAME L|R|C</translation>
    </message>
    <message>
        <source>&quot;#jump&quot; needs a label name: #jump NAME</source>
        <translation>「#jump」にはラベル名が必要：#jump NAME</translation>
    </message>
    <message>
        <source>&quot;#branch&quot; needs a number, a caption and a label name: #branch NUMBER CAPTION LABEL n</source>
        <translation>「#branch」には番号、選択肢の文言、ラベル名が必要：#branch NUMBER CAPTION LABEL n</translation>
    </message>
    <message>
        <source>&quot;#branch&quot; needs a last field: n to wait for the choice here, anything else to read on</source>
        <translation>「#branch」には最後のフィールドが必要：ここで選択を待つならn、次へ進むならそれ以外</translation>
    </message>
</context>
<context>
    <name>story views</name>
    <message>
        <source>no path from the top was found to reach this line; the paths were followed only as far as line %1</source>
        <translation>先頭からこの行に至る道筋が見つからなかった。道筋は%1行目までしかたどっていない</translation>
    </message>
    <message>
        <source>no path from the top reaches this line</source>
        <translation>先頭からこの行に至る道筋がない</translation>
    </message>
    <message>
        <source>no step stops at this line; a step stops at a text line, a &quot;#branch&quot; line marked &quot;n&quot; or &quot;#end&quot;</source>
        <translation>この行で止まる進行はない。進行が止まるのはテキスト行、「n」の付いた「#branch」行、「#end」</translation>
    </message>
    <message>
        <source>%1: no label line is &quot;## %2&quot;</source>
        <translation>%1: 「## %2」というラベル行がない</translation>
    </message>
    <message>
        <source>&quot;%1&quot; needs a value after it</source>
        <translation>「%1」の後に値が必要</translation>
    </message>
    <message>
        <source>--map and --shot cannot be given together</source>
        <translation>--mapと--shotは同時に指定できない</translation>
    </message>
    <message>
        <source>--shot needs a line number from 1 up, not &quot;%1&quot;</source>
        <translation>--shotには1以上の行番号が必要（「%1」ではなく）</translation>
    </message>
    <message>
        <source>--shot needs the picture&apos;s file: --shot LINE -o FILE.png</source>
        <translation>--shotには画像ファイルが必要：--shot LINE -o FILE.png</translation>
    </message>
    <message>
        <source>-o goes with --shot</source>
        <translation>-oは--shotと一緒に使う</translation>
    </message>
    <message numerus="yes">
        <source>there is no such line: the script has %n line(s)</source>
        <translation>
            <numerusform>その行はない。シナリオは%n行</numerusform>
        </translation>
    </message>
    <message>
        <source>cannot write the map to stdout: %1</source>
        <translation>マップを標準出力に書き込めない：%1</translation>
    </message>
    <message>
        <source>cannot write the picture to &quot;%1&quot;: %2</source>
        <extracomment>%1 is the picture file&apos;s name, %2 the system&apos;s reason</extracomment>
        <translation>画像を「%1」に書き込めない：%2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; gives %2 a second time; give it once</source>
        <translation>「%1」は%2を2回指定している。1回だけ指定する</translation>
    </message>
    <message>
        <source>cannot write the picture to &quot;%1&quot;: the device cannot be opened: %2</source>
        <extracomment>%1 is the picture file&apos;s name, %2 the system&apos;s reason</extracomment>
        <translation>画像を「%1」に書き込めない。デバイスを開けない：%2</translation>
    </message>
    <message>
        <source>cannot write the picture to &quot;%1&quot;: the device cannot be opened</source>
        <translation>画像を「%1」に書き込めない。デバイスを開けない</translation>
    </message>
    <message>
        <source>cannot write the picture to &quot;%1&quot;: the picture cannot be made into a PNG</source>
        <translation>画像を「%1」に書き込めない。画像をPNGにできない</translation>
    </message>
</context>
<context>
    <name>velmora</name>
    <message>
        <source>velmora: the connection to the display was lost</source>
        <translation>velmora: ディスプレイとの接続が切れた</translation>
    </message>
    <message>
        <source>velmora: there is no display to open the window on: DISPLAY is not set</source>
        <translation>velmora: ウィンドウを開くディスプレイがない：DISPLAYが設定されていない</translation>
    </message>
    <message>
        <source>velmora: there is no display to open the window on: no display server answers at DISPLAY &quot;%1&quot;</source>
        <translation>velmora: ウィンドウを開くディスプレイがない：DISPLAY「%1」で応答するディスプレイサーバーがない</translation>
    </message>
</context>
<context>
    <name>velmora-check</name>
    <message>
        <source>unknown column unit in &quot;%1&quot;; the units are display, byte and utf-16</source>
        <translation>「%1」の列の単位が不明。単位はdisplay、byte、utf-16のどれか</translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot;; velmora-check --help lists them</source>
        <translation>不明なオプション「%1」。オプションの一覧はvelmora-check --helpで表示される</translation>
    </message>
    <message>
        <source>unexpected argument &quot;%1&quot; after the folder &quot;%2&quot;; one folder is checked at a time</source>
        <translation>フォルダー「%2」の後に想定外の引数「%1」がある。一度にチェックできるフォルダーは1つ</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a file, not a folder; give the folder that holds %2</source>
        <translation>「%1」はファイルで、フォルダーではない。%2のあるフォルダーを指定する</translation>
    </message>
    <message>
        <source>cannot write the findings to stdout: %1</source>
        <translation>指摘を標準出力に書き込めない：%1</translation>
    </message>
    <message>
        <source>cannot write the usage to stdout: %1</source>
        <translation>使い方を標準出力に書き込めない：%1</translation>
    </message>
    <message>
        <source>cannot enter the folder &quot;%1&quot;</source>
        <translation>フォルダー「%1」に入れない</translation>
    </message>
    <message>
        <source>Usage: velmora-check [--column-unit=display|byte|utf-16] [FOLDER]
       velmora-check --map[=LABEL] [FOLDER]
       velmora-check --shot LINE -o FILE.png [FOLDER]
       velmora-check --lsp    (a language server on stdin and stdout)

Checks FOLDER/scenario.txt (scenario.txt in the working directory when no
folder is given) and the pictures it names, looked up as velmora would look
them up with FOLDER as its working directory. Nothing is played and no
window opens.

Each finding is one line on stdout, sorted by line:
  PATH:LINE:COLUMN: error: TEXT     velmora would report a failure there
  PATH:LINE:COLUMN: warning: TEXT   velmora passes it over, but it is seldom meant
A summary of the counts goes to stderr. A scenario that cannot be read (missing,
no regular file, too large, not UTF-8) is one error in the same form; with
--map or --shot that line goes to stderr and stdout stays empty.

COLUMN counts as GCC does: a wide (East Asian) character counts two, a tab
moves to the next multiple of 8. --column-unit=byte counts UTF-8 bytes (as
Vim&apos;s quickfix list does), --column-unit=utf-16 UTF-16 code units (as VS Code
does), --column-unit=display the default.

Exit status: 0 when there is no error (warnings allowed), 1 when there is an
error or the scenario cannot be read, 2 when the command line is wrong (an
unknown option, an option given twice, a FOLDER that is a file).

--map prints the story map in Graphviz DOT on stdout, to be drawn with
  velmora-check --map | dot -Tsvg &gt; map.svg
the start, each scene (a label line and the lines below it up to the next
label), each #end a play reaches; jumps, choices with their captions and
falling through into the next label. Scenes no play reaches are grey and
dashed, labels that are missing and choices that fail are red. --map=LABEL
draws only what lies within two steps of that label. The counts go to
stderr and the exit status is that of a check.

--shot LINE -o FILE.png writes the 900x460 window as velmora shows it once
the step that stops at LINE (a text line, a #branch line marked n, #end)
has run, reached from the top with the fewest presses. A line no play
stops at is one line on stderr and exit status 1. No display is needed.

Findings, a map or a picture that cannot be written whole (a full disk)
give one line on stderr and exit status 1; a picture file is replaced only
once the new one is whole.
</source>
        <translation>使い方: velmora-check [--column-unit=display|byte|utf-16] [FOLDER]
        velmora-check --map[=LABEL] [FOLDER]
        velmora-check --shot LINE -o FILE.png [FOLDER]
        velmora-check --lsp    （標準入出力で動く言語サーバー）

FOLDER/scenario.txt（FOLDERを省くと作業フォルダーのscenario.txt）と、
そこに書かれた画像をチェックします。画像は、FOLDERを作業フォルダーとして
velmoraが探すのと同じように探します。再生はせず、ウィンドウも開きません。

指摘は1件ずつ1行で、行の順に標準出力に出ます:
  PATH:LINE:COLUMN: error: TEXT     velmoraがそこで失敗を報告します
  PATH:LINE:COLUMN: warning: TEXT   velmoraは読み飛ばしますが、意図したものとは考えにくい書き方です
件数のまとめは標準エラー出力に出ます。読めないシナリオ（ない、通常のファイル
ではない、大きすぎる、UTF-8ではない）は同じ形のエラー1件になります。--mapや
--shotのときはその行が標準エラー出力に出て、標準出力には何も出ません。

COLUMNはGCCと同じ数え方です。全角（東アジアの幅広）文字は2、タブは次の8の
倍数まで進みます。--column-unit=byteはUTF-8のバイト数（Vimのquickfixリストと
同じ）、--column-unit=utf-16はUTF-16のコード単位（VS Codeと同じ）で数えます。
--column-unit=displayが既定です。

終了ステータス: エラーがなければ0（警告はあってもかまいません）、エラーがあるか
シナリオが読めなければ1、コマンドラインが誤っていれば（不明なオプション、
2回指定したオプション、FOLDERがファイル）2です。

--mapはストーリーのマップをGraphviz DOT形式で標準出力に出します。次のように
描けます:
  velmora-check --map | dot -Tsvg &gt; map.svg
マップには、開始、各場面（ラベル行と、その下の次のラベルまでの行）、プレイが
到達する各#end、ジャンプ、文言付きの選択肢、次のラベルへの流れ込みが入ります。
どのプレイも到達しない場面は灰色の破線、ないラベルと失敗する選択肢は赤です。
--map=LABELはそのラベルから2ステップ以内だけを描きます。件数は標準エラー出力に
出て、終了ステータスはチェックと同じです。

--shot LINE -o FILE.pngは、LINEで止まる進行（テキスト行、nの付いた#branch行、
#end）を、先頭から最も少ないクリックでたどって実行した後の900x460のウィンドウを、
velmoraが表示するとおりに書き出します。どのプレイも止まらない行なら、標準エラー
出力に1行出て終了ステータスは1です。ディスプレイは不要です。

指摘、マップ、画像を最後まで書き込めなかったとき（ディスクがいっぱいなど）は、
標準エラー出力に1行出て終了ステータスは1です。画像ファイルは、新しいものが
完全に書けてから置き換えます。
</translation>
    </message>
    <message>
        <source>unexpected argument &quot;%1&quot;: &quot;%2&quot; takes no other argument</source>
        <translation>想定外の引数「%1」：「%2」はほかの引数を取らない</translation>
    </message>
    <message>
        <source>&quot;%1&quot; gives --column-unit a second time; give it once</source>
        <translation>「%1」は--column-unitを2回指定している。1回だけ指定する</translation>
    </message>
</context>
</TS>
