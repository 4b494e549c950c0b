{ Test peer over Free Pascal's TDbf: "write FILE" makes a level-30 table,
  "read FILE" prints every record, one line each, fields joined by '|', NULL as \N. }
program tdbfpeer;
{$mode objfpc}{$H+}
uses SysUtils, DB, dbf;

procedure WriteTable(const path: string);
var
  T: TDbf;
begin
  T := TDbf.Create(nil);
  T.FilePath := ExtractFilePath(path);
  T.TableName := ExtractFileName(path);
  T.TableLevel := 30;
  T.FieldDefs.Add('ID', ftAutoInc, 0, False);
  T.FieldDefs.Add('NAME', ftString, 20, False);
  T.FieldDefs.Add('QTY', ftInteger, 0, False);
  T.FieldDefs.Add('RATIO', ftFloat, 0, False);
  T.FieldDefs.Add('BORN', ftDate, 0, False);
  T.FieldDefs.Add('OK', ftBoolean, 0, False);
  T.FieldDefs.Add('STAMP', ftDateTime, 0, False);
  T.FieldDefs.Add('NOTES', ftMemo, 0, False);
  T.CreateTable;
  T.Open;
  T.Append;
  T.FieldByName('NAME').AsString := 'Kyiv';
  T.FieldByName('QTY').AsInteger := -42;
  T.FieldByName('RATIO').AsFloat := 0.25;
  T.FieldByName('BORN').AsDateTime := EncodeDate(1999, 12, 31);
  T.FieldByName('OK').AsBoolean := True;
  T.FieldByName('STAMP').AsDateTime := EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0);
  T.FieldByName('NOTES').AsString := 'memo'#13#10'two';
  T.Post;
  T.Append;
  T.FieldByName('NAME').AsString := 'second';
  T.Post;
  T.Close;
  T.Free;
end;

procedure ReadTable(const path: string);
var
  T: TDbf;
  i: Integer;
  line: string;
  F: TField;
begin
  T := TDbf.Create(nil);
  T.FilePath := ExtractFilePath(path);
  T.TableName := ExtractFileName(path);
  T.ReadOnly := True;
  T.Open;
  while not T.EOF do
  begin
    line := '';
    for i := 0 to T.FieldCount - 1 do
    begin
      F := T.Fields[i];
      if i > 0 then line := line + '|';
      if F.IsNull then line := line + '\N'
      else if F.DataType in [ftDate] then line := line + FormatDateTime('yyyy-mm-dd', F.AsDateTime)
      else if F.DataType in [ftDateTime] then line := line + FormatDateTime('yyyy-mm-dd"T"hh:nn:ss', F.AsDateTime)
      else if F.DataType in [ftFloat, ftCurrency, ftBCD] then line := line + FloatToStr(F.AsFloat)
      else if F.DataType = ftBoolean then line := line + BoolToStr(F.AsBoolean, 'T', 'F')
      else line := line + StringReplace(StringReplace(F.AsString, #13, '\r', [rfReplaceAll]), #10, '\n', [rfReplaceAll]);
    end;
    WriteLn(line);
    T.Next;
  end;
  T.Close;
  T.Free;
end;

begin
  DefaultFormatSettings.DecimalSeparator := '.';
  if ParamStr(1) = 'write' then WriteTable(ParamStr(2))
  else if ParamStr(1) = 'read' then ReadTable(ParamStr(2))
  else Halt(2);
end.
