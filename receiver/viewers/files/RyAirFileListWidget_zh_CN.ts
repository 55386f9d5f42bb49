<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>RyAirDocumentOpener</name>
    <message>
        <source>%1 could not be opened</source>
        <translation>无法打开文件：%1</translation>
    </message>
    <message>
        <source>There is no program that can open this kind of file: %1</source>
        <translation>没有可以打开此类文件的程序：%1</translation>
    </message>
    <message>
        <source>Too many documents are open: %1 opens once one of them is closed</source>
        <translation>打开的文档过多：关闭其中一个后将打开%1</translation>
    </message>
    <message>
        <source>%1 is already open or being opened</source>
        <translation>%1已经打开或正在打开</translation>
    </message>
    <message>
        <source>Too many documents wait to be opened: close one and open %1 again</source>
        <translation>等待打开的文档过多：请关闭一个文档后再打开%1</translation>
    </message>
</context>
<context>
    <name>RyAirFileListWidget</name>
    <message>
        <source>Are you sure to delete the files?</source>
        <translation>确定要删除文件吗？</translation>
    </message>
    <message>
        <source>delete file</source>
        <translation>删除文件</translation>
    </message>
    <message>
        <source>delete failed</source>
        <translation>删除失败</translation>
    </message>
    <message>
        <source>copy Success</source>
        <translation>复制成功</translation>
    </message>
    <message>
        <source>copy failed</source>
        <translation>复制失败</translation>
    </message>
</context>
</TS>
